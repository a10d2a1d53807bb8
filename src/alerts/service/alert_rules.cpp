/*
 * Decides whether an alert's steps, message and analyst setting are acceptable, applies an update
 * to an alert, and writes the prompt the analyst gets when it fires. validate_steps runs
 * step_fault on each step, which first judges how subject, operator and target fit together, then
 * each operand's fields, then the length of their names. apply_alert_update reuses these checks
 * field by field and finishes by rebuilding the title. Faults come back as sentences for the
 * caller, the first one found ending the check. Nothing is stored or published here.
 */
#include "alerts/service/alert_rules.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "alerts/io/words.hpp"
#include "alerts/service/alert_messages.hpp"
#include "core/text.hpp"

namespace corvane::alerts {

namespace {

using io::AlertOp;
using io::EvaluateOn;
using io::Operand;
using host::ToolErrorCode;

ToolErrorInfo invalid(std::string message) { return ToolErrorInfo::invalid_input(std::move(message)); }

bool blank(std::string_view text) { return core::trim_unicode_whitespace(text).empty(); }

// Counts characters in UTF-8 text by skipping continuation bytes, those of the form 10xxxxxx. "é"
// is the two bytes C3 A9 and counts as 1, so limits do not shrink for accented text.
std::size_t scalar_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The operand's own field checks; a sentence of what is wrong, or nothing.
std::optional<std::string_view> operand_fault(const Operand& operand) {
  if (const auto* v = operand.as<Operand::Value>()) {
    if (!std::isfinite(v->value)) return msg::kValueNumber;
  } else if (const auto* l = operand.as<Operand::Level>()) {
    if (blank(l->key)) return msg::kLevelKey;
  } else if (const auto* i = operand.as<Operand::IndicatorLine>()) {
    // Both parts are required, since either one alone does not identify a line.
    if (blank(i->indicator) || blank(i->label)) return msg::kLineFields;
  } else if (const auto* d = operand.as<Operand::Drawing>()) {
    if (blank(d->drawing_id)) return msg::kDrawingId;
  } else if (const auto* p = operand.as<Operand::Plot>()) {
    if (blank(p->indicator) || blank(p->plot)) return msg::kPlotFields;
  }
  // Price, big trade and print have no fields checked here; a stacked imbalance is handled by
  // stack_fault instead.
  return std::nullopt;
}

// A stacked imbalance's own checks (its texts are built, so they are answered whole).
std::optional<std::string> stack_fault(const Operand::StackedImbalance& s) {
  // Written so that a NaN fails every range.
  if (!(s.ratio >= 1.5 && s.ratio <= 20)) return std::string(msg::kRatio);
  // Infinity passes the comparison with zero, so it needs the second test; NaN fails the first.
  if (!(s.min_volume >= 0 && std::isfinite(s.min_volume))) return std::string(msg::kMinVolume);
  if (!(s.min_difference >= 0 && std::isfinite(s.min_difference))) return std::string(msg::kMinDifference);
  if (s.row_ticks < 1 || s.row_ticks > msg::kMaxRowTicks) return msg::row_ticks();
  return std::nullopt;
}

// Joins the two checkers above behind one owned string, because stack_fault can return a formatted
// text.
std::optional<std::string> fields_fault(const Operand& operand) {
  if (const auto* s = operand.as<Operand::StackedImbalance>()) return stack_fault(*s);
  if (auto f = operand_fault(operand)) return std::string(*f);
  return std::nullopt;
}

// The order of the checks decides which sentence the caller sees, and later ones rely on earlier
// ones having passed.
std::optional<std::string> step_fault(const io::AlertStep& step) {
  const Operand& subject = step.subject;
  const Operand& target = step.target;
  if (subject.is<Operand::Value>() || subject.is<Operand::Level>() || subject.is<Operand::IndicatorLine>() ||
      subject.is<Operand::Drawing>()) {
    return std::string(msg::kSubjectKind);
  }
  if (target.is_order_flow()) return std::string(msg::kFlowTarget);
  // True when exactly one side holds, so order flow without at_least and at_least without order
  // flow are both refused.
  if (subject.is_order_flow() != (step.op == AlertOp::at_least)) return std::string(msg::kAtLeast);
  // Null unless the target is a fixed value, so each use below tests it first.
  const auto* value = target.as<Operand::Value>();
  if (subject.is<Operand::StackedImbalance>()) {
    // 3 passes; 2.5 differs from its floor, 51 is above the maximum, and NaN fails the
    // comparisons.
    const bool whole = value && value->value >= 1 && value->value <= msg::kMaxStack &&
                       std::floor(value->value) == value->value;
    if (!whole) return msg::min_stack();
  } else if (subject.is<Operand::BigTrade>() || subject.is<Operand::Print>()) {
    // An infinite size gets past this test and is refused by the target's field check below.
    if (!(value && value->value > 0)) return std::string(msg::kFlowSize);
  } else {
    // With the other kinds already handled, the subject here is either the price or a plot.
    const bool plot = subject.is<Operand::Plot>() || target.is<Operand::Plot>();
    if (target.is<Operand::Price>() && !subject.is<Operand::Plot>()) return std::string(msg::kPriceItself);
    if ((plot || target.is<Operand::Price>()) && step.on != EvaluateOn::bar_close) {
      return std::string(msg::kPlotOnClose);
    }
  }
  if (auto f = fields_fault(subject)) return f;
  if (auto f = fields_fault(target)) return f;
  // Measures the words the title will really show, not the raw fields. This also catches finite
  // but huge values: 1e300 is written out as 301 digits.
  if (scalar_count(io::operand_words(subject)) > msg::kMaxNameChars) return msg::name_length("subject");
  if (scalar_count(io::operand_words(target)) > msg::kMaxNameChars) return msg::name_length("target");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> validate_steps(std::span<const io::AlertStep> steps) {
  // An empty list is refused here, which lets later code rely on a first step.
  if (steps.empty() || steps.size() > msg::kMaxSteps) return msg::steps_count();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (auto fault = step_fault(steps[i])) return msg::step(i + 1, *fault);
  }
  return std::nullopt;
}

// A missing or blank message is a success with no value, which is how an update clears the note.
// The only error is a text that is too long.
Checked<std::optional<std::string>> validate_message(const std::optional<std::string>& message) {
  if (!message) return std::optional<std::string>();
  const std::string_view trimmed = core::trim_unicode_whitespace(*message);
  if (trimmed.empty()) return std::optional<std::string>();
  // Counted after trimming, so surrounding spaces do not use up the limit.
  if (scalar_count(trimmed) > msg::kMaxMessageChars) return std::unexpected(invalid(msg::message_length()));
  return std::optional<std::string>(std::string(trimmed));
}

// Turning the setting off always passes. `run` lifts the requirement that the user is the one
// asking, but not the need for a session.
Checked<> check_ask_analyst(const core::Origin& origin, bool ask, bool has_session, bool run) {
  if (!ask) return {};
  if (!run && !origin.is_user()) {
    return std::unexpected(ToolErrorInfo(ToolErrorCode::permission_denied, std::string(msg::kAskAnalystUser)));
  }
  if (!has_session) return std::unexpected(invalid(std::string(msg::kAskAnalystSession)));
  return {};
}

// Absent input fields leave the alert as it is. Fields are written as they pass, so an error can
// come after earlier ones have already changed `alert`; the caller should keep the result only on
// success.
Checked<> apply_alert_update(io::Alert& alert, const io::AlertsUpdateInput& input,
                             const std::optional<ResolvedSymbol>& resolved, core::Timestamp now,
                             const core::Origin& origin, bool run) {
  if (resolved) {
    alert.instrument = resolved->instrument;
    alert.symbol = resolved->symbol;
  }
  // Steps go before the price, so an update carrying both has the price applied to the new steps.
  if (input.steps) {
    if (auto fault = validate_steps(*input.steps)) return std::unexpected(invalid(std::move(*fault)));
    alert.steps = *input.steps;
  }
  if (input.price) {
    if (!std::isfinite(*input.price)) return std::unexpected(invalid(std::string(msg::kPriceNumber)));
    // Points into alert.steps itself, so the assignment below moves the alert in place. It is null
    // for several steps or a target that is not a fixed value.
    auto* value = alert.steps.size() == 1 ? std::get_if<Operand::Value>(&alert.steps[0].target.kind) : nullptr;
    if (!value) return std::unexpected(invalid(std::string(msg::kPriceOneStep)));
    // The steps were measured when they were set, but a new price can read longer than the old
    // one.
    if (scalar_count(io::trim_number(*input.price)) > msg::kMaxNameChars)
      return std::unexpected(invalid(msg::step(1, msg::name_length("target"))));
    value->value = *input.price;
  }
  if (input.interval) alert.interval = *input.interval;
  // Zero is the caller's way to remove the window, as an absent field means no change.
  if (input.within_bars && *input.within_bars == 0) {
    alert.within_bars.reset();
  } else if (input.within_bars) {
    if (*input.within_bars > msg::kMaxWithinBars) return std::unexpected(invalid(msg::within_bars()));
    alert.within_bars = *input.within_bars;
  }
  // Runs after both steps and window are settled, because a window spans steps. Cutting an alert
  // to one step drops its window, even one sent in the same update.
  if (alert.steps.size() < 2) alert.within_bars.reset();
  if (input.repeat) alert.repeat = *input.repeat;
  if (input.cooldown_secs) alert.cooldown_secs = std::min(*input.cooldown_secs, msg::kMaxCooldownSecs);
  // Zero removes the expiry and must be tested first, or it would be refused below as a time
  // already past.
  if (input.expires_at && input.expires_at->ns == 0) {
    alert.expires_at.reset();
  } else if (input.expires_at) {
    if (*input.expires_at <= now) return std::unexpected(invalid(std::string(msg::kExpiresPast)));
    alert.expires_at = *input.expires_at;
    // A new future expiry revives an expired alert; an alert in another status keeps it.
    if (alert.status == io::AlertStatus::expired) alert.status = io::AlertStatus::active;
  }
  if (input.message) {
    auto message = validate_message(input.message);
    if (!message) return std::unexpected(std::move(message.error()));
    alert.message = std::move(*message);
  }
  if (input.deliver) alert.deliver = *input.deliver;
  if (input.ask_analyst) {
    if (auto ok = check_ask_analyst(origin, *input.ask_analyst, alert.session_id.has_value(), run); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    alert.ask_analyst = *input.ask_analyst;
  }
  // Comes after symbol, interval, steps and window have their final values, since the title is
  // worded from all of them.
  alert.title = io::condition_title(alert);
  alert.updated_at = now;
  return {};
}

std::string analyst_fire_prompt(const io::Alert& alert, const io::AlertFire& fire, bool may_act) {
  std::string text = fmt::format("Alert {} fired: {} at {} ({}).", alert.id, alert.title,
                                 io::trim_number(fire.price), fire.at.to_rfc3339());
  if (alert.message) {
    // The sentence adds its own full stop, so the note's are removed: "Watch the retest..."
    // becomes "Its note: Watch the retest."
    std::string_view note = *alert.message;
    while (!note.empty() && note.back() == '.') note.remove_suffix(1);
    text += fmt::format(" Its note: {}.", note);
  }
  text += may_act ? msg::kPromptMayAct : msg::kPromptLookOnly;
  return text;
}

}  // namespace corvane::alerts
