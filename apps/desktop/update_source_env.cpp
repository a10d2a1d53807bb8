// Only in the shell built for the end-to-end tests.
#include <cstdlib>

#include "desktop/update_source.hpp"

namespace corvane::desktop {
namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

UpdateSource update_source() { return {env("CORVANE_TEST_UPDATE_ENDPOINT"), env("CORVANE_TEST_UPDATE_PUBLIC_KEY")}; }

}  // namespace corvane::desktop
