/*
 * Fixes the JSON word for each ToolOutcome value and tells clients which member of the call goes
 * with it.
 */
#include "protocol/tool_outcome.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {

const json::Enum& json_decl(json::Tag<ToolOutcome>) {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const json::Enum e =
      json::enumeration<ToolOutcome>("ToolOutcome", "Final status of a tool call.")
          .word(ToolOutcome::ok, "ok", "Completed; `output` is set.")
          .word(ToolOutcome::error, "error", "Failed; `error` is set.")
          .word(ToolOutcome::denied, "denied", "Refused by the permission gate or a loop guard; `error` is set.")
          .word(ToolOutcome::pending_approval, "pending_approval",
                "Waiting for the user's approval; `approval` is set and `output` carries\n"
                "`{status:\"pending_approval\", approvalId, draftId?}`.");
  return e;
}

}  // namespace corvane::protocol
