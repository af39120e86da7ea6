#pragma once

#include <exception>

namespace talvento {

// The one way a run's threads say that the run was asked to stop: its window has gone, its output
// was closed, or its stop token was requested. Every place that checks throws it, and the run
// catches it in one place (HarvestRun::Execute) and ends quietly.
struct RunAborted : std::exception
{
    const char* what() const noexcept override { return "the run was asked to stop"; }
};

} // namespace talvento
