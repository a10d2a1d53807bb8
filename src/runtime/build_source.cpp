#include "runtime/build_source.hpp"

namespace corvane::runtime {

// The build passes absolute source paths to the compiler, so __FILE__ names
// this file inside the checkout it was built from.
std::filesystem::path recorded_source_dir() { return std::filesystem::path(__FILE__).parent_path(); }

}  // namespace corvane::runtime
