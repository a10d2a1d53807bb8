#pragma once
// The checks an alert passes before the engine sees it, the update rule of
// `alerts.update`, who may make an alert ask the analyst, and the analyst's prompt when
// its alert fires. Each check answers its first failure only, as a tool error without
// details that names the step or the field.
//
// Pure functions: no store, bus or lock; safe from any thread.
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "alerts/io/alert.hpp"
#include "alerts/io/alert_fire.hpp"
#include "alerts/io/tool_records.hpp"
#include "core/origin.hpp"
#include "host/tool_error.hpp"

namespace corvane::alerts {

using host::ToolErrorInfo;
template <class T = void>
using Checked = std::expected<T, ToolErrorInfo>;

// Nothing when the steps pass; else "an alert has 1 to 4 steps" or "step {n}: ...".
std::optional<std::string> validate_steps(std::span<const io::AlertStep> steps);

// The message to keep: none when absent or blank after trimming Unicode white space,
// else the trimmed text when it has at most 500 characters (scalar values).
Checked<std::optional<std::string>> validate_message(const std::optional<std::string>& message);

// Only turning askAnalyst on is checked: from a caller other than the user whose
// session is not the runner's own (`run` false) it is permission_denied; without an
// analyst session it is invalid_input.
Checked<> check_ask_analyst(const core::Origin& origin, bool ask, bool has_session, bool run);

// A resolved instrument text of an update: the trimmed symbol and the contract it names.
struct ResolvedSymbol {
  std::string symbol;
  core::InstrumentId instrument;
};

// Applies an update input in the order of its fields; the first failure is answered and
// the alert may then be half changed (callers apply it to a copy inside a transaction
// that rolls back). Rebuilds the title and sets `updatedAt` on success.
Checked<> apply_alert_update(io::Alert& alert, const io::AlertsUpdateInput& input,
                             const std::optional<ResolvedSymbol>& resolved, core::Timestamp now,
                             const core::Origin& origin, bool run);

// What the analyst session that created an alert is told when it fires; `may_act` picks
// the closing sentence.
std::string analyst_fire_prompt(const io::Alert& alert, const io::AlertFire& fire, bool may_act);

}  // namespace corvane::alerts
