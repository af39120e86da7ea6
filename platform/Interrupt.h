#pragma once

// What an interrupt of the program cleans up (cleanUpOnInterrupt, platform/Console.h): the new
// file of a save under way, named here while it exists. platform/*/Console.cpp keep it where their
// interrupt handlers can reach it without taking a lock or memory.

#include <string>

namespace talvento::platform::detail {

void removeOnInterrupt(const std::string& path);
void keepOnInterrupt();

} // namespace talvento::platform::detail
