#include "runtime/build_source.hpp"

namespace corvane::runtime {

// CMake passes this folder as an absolute path. __FILE__ is not used: a compiler
// cache with a base directory rewrites it to a path relative to the build folder.
std::filesystem::path recorded_source_dir() { return std::filesystem::path(CORVANE_RUNTIME_SOURCE_DIR); }

}  // namespace corvane::runtime
