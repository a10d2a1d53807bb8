/*
 * Builds the endpoint and key from macros fixed at compile time.
 */
#include "desktop/update_source.hpp"

namespace corvane::desktop {

UpdateSource update_source() { return {CORVANE_UPDATE_ENDPOINT, CORVANE_UPDATE_PUBLIC_KEY}; }

}  // namespace corvane::desktop
