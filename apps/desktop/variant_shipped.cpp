/*
 * Takes the update source from compile-time macros and ignores the menu callback.
 */
#include "desktop/variant.hpp"

namespace corvane::desktop {

UpdateSource update_source() { return {CORVANE_UPDATE_ENDPOINT, CORVANE_UPDATE_PUBLIC_KEY}; }

void start_variant(std::function<void(const std::string&)>) {}

}  // namespace corvane::desktop
