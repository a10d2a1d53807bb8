/*
 * Declares how a ReadyLine maps to JSON, then parses a trimmed line through that declaration and
 * keeps it only if its values announce a reachable runtime.
 */
#include "desktop/sidecar/ready_line.hpp"

#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/unicode_space.hpp"

namespace corvane::desktop {

const core::json::Record& json_decl(core::json::Tag<ReadyLine>) {
  static const core::json::Record r =
      core::json::record<ReadyLine>("ReadyLine", "The line a started runtime prints once it serves.")
          .field("event", &ReadyLine::event, "Always \"ready\".")
          .field("port", &ReadyLine::port, "The port the runtime's local server listens on.")
          .field("token", &ReadyLine::token, "The runtime's access token for this run.");
  return r;
}

std::optional<ReadyLine> accept_ready_line(std::string_view line) {
  auto read = core::json::from_text<ReadyLine>(core::trim_unicode_space(line));
  // The failed parse is tested first because the later checks dereference the result; port 0 is
  // also what an unset field holds.
  if (!read || read->event != "ready" || read->port == 0 || read->token.empty()) return std::nullopt;
  return std::move(*read);
}

}  // namespace corvane::desktop
