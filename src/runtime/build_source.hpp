#pragma once
// The folder of the runtime's sources as this build saw it, recorded when it
// was compiled; the checkout is two levels up.
#include <filesystem>

namespace corvane::runtime {

std::filesystem::path recorded_source_dir();

}  // namespace corvane::runtime
