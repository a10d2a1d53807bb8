/*
 * Turns a trade.set_panel input into a JSON patch and a readable sentence, and reads the stored
 * `trade` value back into tickets and brackets. The two directions treat bad values differently:
 * the patch refuses the whole call, while the reading side puts a default or a clamped number in
 * place of a bad ticket member and passes over bracket levels that are not objects. Both sides
 * spell the stored keys and words out by hand, so a ticket key renamed in trade_panel_patch must
 * also be renamed in ticket_from_stored. The restatement checks nothing and expects an input that
 * has already passed the patch.
 */
#include "runtime/layout/trade_panel/trade_panel.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;
using host::ToolErrorInfo;
using protocol::ExecuteAs;
using protocol::OcoUnit;
using protocol::TicketSizing;

namespace {

constexpr std::string_view kBlankAccount = "accountId names an account (portfolio.get_accounts)";
constexpr std::string_view kBadRisk = "risk is the money at the stop, above 0";
constexpr std::string_view kNothingToChange =
    "give the fields to change: accountId, qty, sizing, risk, stopLimitTicks, execute, bracketOpen, rulesOpen or oco";
constexpr double kMaxRisk = protocol::kMaxPanelRisk;

// Stored-ticket defaults.
constexpr double kDefaultRisk = 250;
constexpr std::uint32_t kDefaultStopLimitTicks = 2;
// Used in both directions: a call that gives 120 is refused, while a stored 120 is read as 99.
constexpr std::uint32_t kMaxStopLimitTicks = 99;

ToolErrorInfo refused(std::string text) { return ToolErrorInfo(ToolErrorCode::invalid_input, std::move(text)); }

// "{name} must be {min}–{max}, not {value}".
template <class T>
std::optional<ToolErrorInfo> out_of_range(std::string_view name, T value, T min, T max) {
  // Both ends belong to the range, and an empty result means the value passed. Callers spell out T
  // because a uint32_t value and plain int bounds would not deduce to one type.
  if (value >= min && value <= max) return std::nullopt;
  return refused(fmt::format("{} must be {}\u2013{}, not {}", name, min, max, value));
}

std::string open_or_closed(bool open) { return open ? "open" : "closed"; }

// Writes only the keys that were given, so a leg can be switched off without restating its
// distance. `leg` serves the error text alone: a stop value of 0 gives "the stop's value must be
// above 0".
std::expected<json::Object, ToolErrorInfo> leg_patch(std::string_view leg, const protocol::OcoLegInput& in) {
  json::Object out;
  if (in.on) out.insert_or_assign("on", json::Value(*in.on));
  if (in.unit) out.insert_or_assign("unit", json::Value(json::word_of(*in.unit)));
  if (in.value) {
    // NaN compares false with everything, so `<= 0` alone would let it through; the finite test
    // stops it.
    if (!std::isfinite(*in.value) || *in.value <= 0)
      return std::unexpected(refused(fmt::format("the {}'s value must be above 0", leg)));
    out.insert_or_assign("value", json::Value(*in.value));
  }
  return out;
}

// Builds the bracket part by part and returns at the first bad one, so a half-built bracket never
// reaches the patch.
std::expected<json::Object, ToolErrorInfo> oco_patch(const protocol::OcoInput& in) {
  json::Object out;
  if (in.on) out.insert_or_assign("on", json::Value(*in.on));
  if (in.stop) {
    auto leg = leg_patch("stop", *in.stop);
    if (!leg) return std::unexpected(std::move(leg).error());
    out.insert_or_assign("stop", json::Value(std::move(*leg)));
  }
  if (in.target) {
    auto leg = leg_patch("target", *in.target);
    if (!leg) return std::unexpected(std::move(leg).error());
    out.insert_or_assign("target", json::Value(std::move(*leg)));
  }
  if (const auto& be = in.breakeven) {
    json::Object rule;
    if (be->on) rule.insert_or_assign("on", json::Value(*be->on));
    if (be->trigger) {
      if (auto e = out_of_range<std::uint32_t>("breakeven.trigger", *be->trigger, 1, 1000)) return std::unexpected(*e);
      rule.insert_or_assign("trigger", json::Value(*be->trigger));
    }
    if (be->offset) {
      // The offset is signed and may be 0, unlike the trigger, which starts at 1.
      if (auto e = out_of_range<std::int32_t>("breakeven.offset", *be->offset, -100, 100)) return std::unexpected(*e);
      rule.insert_or_assign("offset", json::Value(*be->offset));
    }
    out.insert_or_assign("breakeven", json::Value(std::move(rule)));
  }
  if (const auto& trail = in.trail) {
    json::Object rule;
    if (trail->on) rule.insert_or_assign("on", json::Value(*trail->on));
    // The three tick counts share the upper bound 1000 but not the lower one: trigger may be 0,
    // ticks and step start at 1, so a step of 0 is refused as "trail.step must be 1–1000, not 0".
    // The table refers to the optionals inside `in` without copying them, and `in` outlives it.
    const std::tuple<std::string_view, std::string_view, const std::optional<std::uint32_t>&, std::uint32_t> bounded[] = {
        {"ticks", "trail.ticks", trail->ticks, 1},
        {"trigger", "trail.trigger", trail->trigger, 0},
        {"step", "trail.step", trail->step, 1},
    };
    for (const auto& [key, name, value, min] : bounded) {
      if (!value) continue;
      if (auto e = out_of_range<std::uint32_t>(name, *value, min, 1000)) return std::unexpected(*e);
      rule.insert_or_assign(std::string(key), json::Value(*value));
    }
    out.insert_or_assign("trail", json::Value(std::move(rule)));
  }
  return out;
}

// Null when `object` is not an object as well as when the key is not found, so callers need just
// one test.
const json::Value* member(const json::Value& object, std::string_view key) {
  return object.is_object() ? object.find(key) : nullptr;
}

// Each kind of number is read through its own accessor and widened to double; integers beyond 2^53
// may be rounded on the way. A string such as "5" is not converted and counts as no number.
std::optional<double> finite_number(const json::Value* v) {
  if (!v || !v->is_number()) return std::nullopt;
  double d = 0;
  switch (v->kind()) {
    case json::Kind::unsigned_int: d = static_cast<double>(v->as_uint()); break;
    case json::Kind::signed_int: d = static_cast<double>(v->as_int()); break;
    default: d = v->as_double(); break;
  }
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

bool is_word(const json::Value* v, std::string_view word) { return v && v->is_string() && v->as_string() == word; }

// `d` must not be negative: converting a double outside the target's range is undefined in C++,
// and only the upper side is caught here. The callers test the sign first. 5e9 comes back as
// 4294967295.
std::uint32_t saturated_u32(double d) {
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  if (d >= kMax) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(d);
}

}  // namespace

std::string plain_decimal(double value) {
  // Fixed notation can be long: the largest double has 309 digits and the smallest need more than
  // 320 decimals. 400 bytes hold any finite double with its sign.
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buf, end);
}

std::expected<json::Value, ToolErrorInfo> trade_panel_patch(const protocol::TradeSetPanelInput& input) {
  json::Object patch;
  if (input.account_id) {
    // " A1 " is stored as "A1". panel_account_name trims in the same way before it compares, so
    // the id that is checked is the id that is stored.
    const auto trimmed = core::trim_unicode_whitespace(*input.account_id);
    if (trimmed.empty()) return std::unexpected(refused(std::string(kBlankAccount)));
    patch.insert_or_assign("accountId", json::Value(std::string(trimmed)));
  }
  if (input.qty) {
    if (auto e = out_of_range<std::uint32_t>("qty", *input.qty, 1, 1000)) return std::unexpected(*e);
    patch.insert_or_assign("qty", json::Value(*input.qty));
  }
  if (input.sizing) patch.insert_or_assign("sizing", json::Value(json::word_of(*input.sizing)));
  if (input.risk) {
    // The finite test is needed for NaN, which would pass both comparisons.
    if (!std::isfinite(*input.risk) || *input.risk <= 0 || *input.risk > kMaxRisk)
      return std::unexpected(refused(std::string(kBadRisk)));
    patch.insert_or_assign("risk", json::Value(*input.risk));
  }
  if (input.stop_limit_ticks) {
    // 0 is a valid offset, so whether the field was given is asked of the optional and not of the
    // number.
    if (auto e = out_of_range<std::uint32_t>("stopLimitTicks", *input.stop_limit_ticks, 0, kMaxStopLimitTicks))
      return std::unexpected(*e);
    patch.insert_or_assign("stopLimitTicks", json::Value(*input.stop_limit_ticks));
  }
  if (input.execute) patch.insert_or_assign("execute", json::Value(json::word_of(*input.execute)));
  // The input's boolean becomes a word under a shorter key: bracketOpen true is stored as bracket
  // "open", the form ticket_from_stored reads.
  if (input.bracket_open) patch.insert_or_assign("bracket", json::Value(open_or_closed(*input.bracket_open)));
  if (input.rules_open) patch.insert_or_assign("rules", json::Value(open_or_closed(*input.rules_open)));
  if (input.oco) {
    auto oco = oco_patch(*input.oco);
    if (!oco) return std::unexpected(std::move(oco).error());
    // An empty oco adds no key, so a call that gives nothing else ends in the refusal below. A
    // layout or tile id does not count as a change either, since it only picks the chart.
    if (!oco->empty()) patch.insert_or_assign("oco", json::Value(std::move(*oco)));
  }
  if (patch.empty()) return std::unexpected(refused(std::string(kNothingToChange)));
  return json::Value(std::move(patch));
}

// The defaults are set before the early return, so a null or non-object ticket still yields a
// usable view. `own` is passed on as given, whatever state the ticket is in.
protocol::TicketView ticket_from_stored(const json::Value* stored, bool own) {
  protocol::TicketView view;
  view.risk = kDefaultRisk;
  view.stop_limit_ticks = kDefaultStopLimitTicks;
  view.own = own;
  if (!stored || !stored->is_object()) return view;
  const auto& t = *stored;
  if (const auto* a = member(t, "accountId"); a && a->is_string() && !a->as_string().empty())
    view.account_id = a->as_string();
  // Rounded down, then raised to at least 1: 2.9 gives 2 and 0.4 gives 1. A missing, zero or
  // negative qty leaves the value TicketView starts with.
  if (auto qty = finite_number(member(t, "qty")); qty && *qty > 0)
    view.qty = std::max<std::uint32_t>(saturated_u32(std::floor(*qty)), 1);
  if (is_word(member(t, "sizing"), "risk")) view.sizing = TicketSizing::risk;
  if (auto risk = finite_number(member(t, "risk")); risk && *risk > 0) view.risk = *risk;
  // Rounded to the nearest tick and then capped, so 1.5 gives 2. A negative offset keeps the
  // default of 2.
  if (auto ticks = finite_number(member(t, "stopLimitTicks")); ticks && *ticks >= 0)
    view.stop_limit_ticks = std::min(saturated_u32(std::round(*ticks)), kMaxStopLimitTicks);
  const auto* execute = member(t, "execute");
  view.execute = is_word(execute, "full") ? ExecuteAs::full : is_word(execute, "micro") ? ExecuteAs::micro
                                                                                          : ExecuteAs::chart;
  // The two sections default in opposite ways: the bracket is open unless stored as "closed", the
  // rules are closed unless stored as "open".
  view.bracket_open = !is_word(member(t, "bracket"), "closed");
  view.rules_open = is_word(member(t, "rules"), "open");
  return view;
}

protocol::TicketView ticket_of_chart(const json::Value& trade, const std::string& tile_id) {
  const auto* v = member(trade, "v");
  // Only an unsigned integer 2 selects this form; a `v` held as another kind of number is read as
  // the older one.
  const bool second_form = v && v->kind() == json::Kind::unsigned_int && v->as_uint() == 2;
  if (!second_form) return ticket_from_stored(&trade, false);
  const auto* tickets = member(trade, "tickets");
  if (!tickets || !tickets->is_object()) return ticket_from_stored(nullptr, false);
  // The presence of the tile's key decides. Once it is there the workspace's ticket is not
  // consulted, so members the own ticket lacks take the defaults and not the values under "*".
  if (const auto* own = tickets->find(tile_id)) return ticket_from_stored(own, true);
  return ticket_from_stored(tickets->find("*"), false);
}

std::vector<protocol::OcoEntry> stored_brackets(const json::Value& trade) {
  std::vector<protocol::OcoEntry> out;
  const auto* oco = member(trade, "oco");
  if (!oco || !oco->is_object()) return out;
  // Flattens two levels: {"A1": {"R1": x, "R2": y}} gives the entries (A1, R1, x) and (A1, R2, y).
  // The bracket itself is not examined.
  for (const auto& [account, roots] : oco->as_object()) {
    if (!roots.is_object()) continue;
    for (const auto& [root, bracket] : roots.as_object()) out.push_back({account, root, bracket});
  }
  return out;
}

std::string trade_panel_restatement(const protocol::TradeSetPanelInput& input, std::string_view chart_title,
                                    std::string_view instrument, const std::optional<std::string>& account_name) {
  std::vector<std::string> parts;
  auto on_off = [](bool on) { return on ? " on" : " off"; };
  // The display name wins when the lookup found one; otherwise the trimmed id stands in, so the
  // account being changed is still named.
  if (account_name) parts.push_back("account " + *account_name);
  else if (input.account_id) parts.push_back("account " + std::string(core::trim_unicode_whitespace(*input.account_id)));
  if (input.qty) parts.push_back(fmt::format("{} contract{}", *input.qty, *input.qty == 1 ? "" : "s"));
  if (input.sizing) parts.push_back(*input.sizing == TicketSizing::qty ? "size by contracts" : "size by risk");
  if (input.risk) parts.push_back(fmt::format("${} at risk", plain_decimal(*input.risk)));
  if (input.stop_limit_ticks) parts.push_back(fmt::format("stop limit {} ticks past its stop", *input.stop_limit_ticks));
  if (input.execute)
    parts.push_back(*input.execute == ExecuteAs::full    ? "trade the full size"
                    : *input.execute == ExecuteAs::micro ? "trade the micro"
                                                         : "trade the charted contract");
  if (const auto& oco = input.oco) {
    if (oco->on) parts.push_back(fmt::format("bracket {}", *oco->on ? "on" : "off"));
    const std::pair<std::string_view, const std::optional<protocol::OcoLegInput>&> legs[] = {{"stop", oco->stop},
                                                                                           {"target", oco->target}};
    for (const auto& [name, leg] : legs) {
      if (!leg) continue;
      std::string part(name);
      // The unit decides the wording: 40 with ticks reads "stop 40 ticks", 250.5 with usd "stop
      // $250.5", 1 with pct "stop 1% of the balance". Without a unit the bare number is shown, and
      // a unit without a value reads "stop in ticks".
      if (leg->value) {
        const std::string value = plain_decimal(*leg->value);
        if (!leg->unit) part += " " + value;
        else if (*leg->unit == OcoUnit::usd) part += " $" + value;
        else if (*leg->unit == OcoUnit::pct) part += " " + value + "% of the balance";
        else part += fmt::format(" {} {}", value, json::word_of(*leg->unit));
      } else if (leg->unit) {
        part += fmt::format(" in {}", json::word_of(*leg->unit));
      }
      if (leg->on) part += on_off(*leg->on);
      parts.push_back(std::move(part));
    }
    if (const auto& be = oco->breakeven) {
      std::string part = "breakeven";
      if (be->trigger) part += fmt::format(" at {} ticks", *be->trigger);
      // The plus flag prints the sign for positive offsets too: trigger 20, offset 2 and on give
      // "breakeven at 20 ticks +2 on".
      if (be->offset) part += fmt::format(" {:+}", *be->offset);
      if (be->on) part += on_off(*be->on);
      parts.push_back(std::move(part));
    }
    if (const auto& trail = oco->trail) {
      // With 10 ticks, trigger 15, step 5 and on, this becomes "trailing 10 ticks from +15 by 5
      // on".
      std::string part = "trailing";
      if (trail->ticks) part += fmt::format(" {} ticks", *trail->ticks);
      if (trail->trigger) part += fmt::format(" from +{}", *trail->trigger);
      if (trail->step) part += fmt::format(" by {}", *trail->step);
      if (trail->on) part += on_off(*trail->on);
      parts.push_back(std::move(part));
    }
  }
  if (input.bracket_open) parts.push_back("bracket section " + open_or_closed(*input.bracket_open));
  if (input.rules_open) parts.push_back("rules " + open_or_closed(*input.rules_open));
  return fmt::format("Trade panel of {} ({}): {}", chart_title, instrument, fmt::join(parts, ", "));
}

}  // namespace corvane::runtime::layout
