#pragma once

namespace talvento {

// Makes screen readers read every ResultView as the read-only text box the list used to be.
// Installs Qt's accessibility factory for it once; later calls do nothing.
void installResultViewAccessibility();

} // namespace talvento
