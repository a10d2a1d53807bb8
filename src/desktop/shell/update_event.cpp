/*
 * Writes the two update events as JSON text; the version goes through the JSON printer, which
 * quotes and escapes it, while the numbers and the null of an unknown total need no escaping.
 */
#include "desktop/shell/update_event.hpp"

#include <fmt/format.h>

#include "core/json/json.hpp"

namespace corvane::desktop {

std::string update_event_json(const UpdateCheckEvent&) { return R"({"kind":"check"})"; }

std::string update_event_json(const UpdateDownloadingEvent& e) {
  // Written straight, so the keys keep this order.
  return fmt::format(R"({{"kind":"downloading","version":{},"downloaded":{},"total":{}}})",
                     core::json::print(core::json::Value(e.version)), e.downloaded,
                     e.total ? fmt::format("{}", *e.total) : std::string("null"));
}

}  // namespace corvane::desktop
