/*
 * Host data is made ready for the script engine here, and the engine's JSON is read back. Bar
 * columns are checked and then copied into arrays the receiver provides, and bar times become
 * trading dates. In the other direction, declarations and drawn objects become typed values, with
 * object times turned from seconds into nanoseconds before decoding. The remaining functions
 * search the source text itself, for a description or for the line a declaration path points to;
 * they match text and do not parse JavaScript.
 */
#include "script/indicator.hpp"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "core/saturate.hpp"
#include "core/unicode_space.hpp"
#include "script/messages.hpp"

namespace corvane::script {

namespace {

// The ASCII characters of a JavaScript identifier, `$` included; declares_name uses it to reject a
// match that starts inside a longer name.
bool is_ascii_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_';
}

// Runs of Unicode white space as single spaces, trimmed at both ends.
std::string collapse_space(std::string_view text) {
  std::string out;
  bool space = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = core::utf8_char_length(text, i);
    if (core::is_unicode_space(text, i, len)) {
      space = true;
    } else {
      // A space is written only when a visible character follows and something precedes it, which
      // trims both ends: "  a \n b " becomes "a b".
      if (space && !out.empty()) out.push_back(' ');
      space = false;
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

// The first n characters (Unicode scalar values).
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  // Stepping by whole characters keeps the cut from splitting a multi-byte sequence; a shorter
  // text comes back whole.
  for (std::size_t k = 0; k < n && i < text.size(); ++k) i += core::utf8_char_length(text, i);
  return std::string(text.substr(0, i));
}

}  // namespace

// The guard ScriptBarsSource::write relies on. An absent buy_volume is a null column and passes;
// the first column whose length differs from the times is the one reported.
std::optional<ScriptError> check_bar_columns(const ScriptBars& bars) {
  const std::pair<const char*, const std::vector<double>*> columns[] = {
      {"open", &bars.open}, {"high", &bars.high},     {"low", &bars.low},
      {"close", &bars.close}, {"volume", &bars.volume}, {"buy_volume", bars.buy_volume ? &*bars.buy_volume : nullptr}};
  for (const auto& [name, column] : columns) {
    if (column && column->size() != bars.time.size()) {
      return InvalidFailure{fmt::format(fmt::runtime(msg::kColumnLength), name, column->size(), bars.time.size())};
    }
  }
  return std::nullopt;
}

// The target's size decides how much is copied, so a column must hold at least that many values.
// An empty target is skipped. Without buy_volume its target is left untouched, and the false
// answer tells the caller so.
bool ScriptBarsSource::write(const Columns& out) const {
  const std::pair<std::span<double>, const std::vector<double>*> columns[] = {
      {out.time, &bars_.time},   {out.open, &bars_.open},   {out.high, &bars_.high},
      {out.low, &bars_.low},     {out.close, &bars_.close}, {out.volume, &bars_.volume},
      {out.buy_volume, bars_.buy_volume ? &*bars_.buy_volume : nullptr}};
  for (const auto& [to, from] : columns) {
    if (from && !to.empty()) std::memcpy(to.data(), from->data(), to.size_bytes());
  }
  return bars_.buy_volume.has_value();
}

// Writes the trading date of each time in seconds as a number, 5 March 2024 being 2024 × 10000 + 3
// × 100 + 5 = 20240305. The date is looked up for the first instant of the hour and serves for the
// whole hour. The map keeps hours already seen, for times that return to one. The shorter of the
// two spans ends the loop.
void trade_days(std::span<const double> time, core::SessionCalendar calendar, std::span<double> out) {
  std::unordered_map<std::int64_t, double> by_hour;
  // Bars come in time order, many to an hour: a time inside the last hour's span (an
  // empty span at first) takes its date without a look-up.
  double from = 0, to = 0, last_date = 0;
  for (std::size_t i = 0; i < time.size() && i < out.size(); ++i) {
    const double t = time[i];
    if (t >= from && t < to) {
      out[i] = last_date;
      continue;
    }
    // Flooring puts times before the epoch in the right hour: -1 falls in hour -1, whose span is
    // -3600 to 0. NaN counts as hour 0, and a huge time saturates, since converting it directly to
    // an integer would be undefined.
    const std::int64_t hour = std::isnan(t) ? 0 : core::saturating_cast<std::int64_t>(std::floor(t / 3600));
    auto [it, fresh] = by_hour.try_emplace(hour, 0.0);
    if (fresh) {
      const auto date = core::trade_date(calendar, core::Timestamp(core::saturating_mul(hour, 3'600'000'000'000)));
      it->second = static_cast<double>(date.year()) * 10000 + date.month() * 100 + date.day();
    }
    last_date = it->second;
    // Every time in [hour × 3600, hour × 3600 + 3600) divides to this hour: the start is
    // exact and a time below the end is at least one of its ulps below, more than half an
    // ulp of the quotient. Kept far inside the range where that holds.
    const bool exact = std::abs(t) < 1e15;
    // From = to = 0 is an empty span, so after a NaN or a very large time the next bar goes
    // through the map again.
    from = exact ? static_cast<double>(hour) * 3600 : 0;
    to = exact ? from + 3600 : 0;
    out[i] = last_date;
  }
}

void object_times_to_ns(core::json::Value& value, std::initializer_list<std::string_view> keys) {
  if (!value.is_array()) return;
  for (auto& item : value.as_array()) {
    if (!item.is_object()) continue;
    for (auto key : keys) {
      core::json::Value* v = item.as_object().find(key);
      if (!v || !v->is_number()) continue;
      using core::json::Kind;
      // The JSON number may be held in any of three forms, and each accessor fits only its own
      // kind.
      const double t = v->kind() == Kind::floating       ? v->as_double()
                       : v->kind() == Kind::unsigned_int ? static_cast<double>(v->as_uint())
                                                         : static_cast<double>(v->as_int());
      if (std::isnan(t)) {
        *v = core::json::Value(0ll);
        continue;
      }
      // Whole seconds and fraction are converted apart, because a present-day nanosecond count
      // exceeds the 53 bits a double holds exactly. 1700000000.5 gives 1700000000 and 500000000.
      // The floor keeps the fraction from being negative: -1.25 gives -2 and 750000000, together
      // -1250000000. A fraction that rounds up to a full second carries in the addition.
      const double whole = std::floor(t);
      const std::int64_t seconds = core::saturating_cast<std::int64_t>(whole);
      const std::int64_t frac = core::saturating_cast<std::int64_t>(std::round((t - whole) * 1e9));
      *v = core::json::Value(static_cast<long long>(core::saturating_add(core::saturating_mul(seconds, 1'000'000'000), frac)));
    }
  }
}

std::expected<protocol::IndicatorObjects, ScriptError> read_objects(std::string_view json) {
  auto fail = [](std::string text) { return std::unexpected(InternalFailure{std::string(msg::kObjectsUnreadable) + text}); };
  auto value = core::json::parse(json);
  if (!value) return fail(value.error().to_string());
  // A root of another kind is left for from_value to judge, and a list that is absent needs no
  // conversion.
  if (value->is_object()) {
    auto& obj = value->as_object();
    if (auto* lines = obj.find("lines")) object_times_to_ns(*lines, {"time1", "time2"});
    if (auto* boxes = obj.find("boxes")) object_times_to_ns(*boxes, {"time1", "time2"});
    if (auto* labels = obj.find("labels")) object_times_to_ns(*labels, {"time"});
  }
  auto objects = core::json::from_value<protocol::IndicatorObjects>(*value);
  if (!objects) return fail(objects.error().to_string());
  // Validation comes before the trimming, so an invalid object fails the answer even if
  // keep_newest would have dropped it.
  if (auto bad = objects->validate()) return fail(*bad);
  objects->keep_newest();
  return std::move(*objects);
}

std::optional<std::string> leading_comment(std::string_view code) {
  std::size_t start = 0;
  while (start < code.size()) {
    std::size_t len = core::utf8_char_length(code, start);
    if (!core::is_unicode_space(code, start, len)) break;
    start += len;
  }
  // Only a block comment that comes first, after white space at most, counts; code or a `//` line
  // before it gives none.
  if (code.substr(start, 2) != "/*") return std::nullopt;
  std::size_t close = code.find("*/", start + 2);
  if (close == std::string_view::npos) return std::nullopt;
  std::string joined;
  for (std::string_view line : script_lines(code.substr(start + 2, close - start - 2))) {
    std::string_view l = core::trim_unicode_space(line);
    while (!l.empty() && l.front() == '*') l.remove_prefix(1);
    l = core::trim_unicode_space(l);
    if (!joined.empty()) joined.push_back(' ');
    joined.append(l);
  }
  std::string text = first_chars(collapse_space(joined), 400);
  if (text.empty()) return std::nullopt;
  return text;
}

std::expected<protocol::IndicatorManifest, ScriptError> read_declaration(std::string_view json, std::string_view code) {
  auto manifest = core::json::from_text<protocol::IndicatorManifest>(json);
  if (!manifest) return std::unexpected(InternalFailure{std::string(msg::kDeclarationUnreadable) + manifest.error().to_string()});
  // A description in the declaration wins over the comment.
  if (!manifest->description) manifest->description = leading_comment(code);
  return std::move(*manifest);
}

// A textual test: the quoted name anywhere in the line, or the bare name followed by a colon. For
// "len", `len : 5` matches, `maxlen: 5` fails on the x before it, and `length: 5` on the g after
// it. A failed match moves on by one character, so a later one in the line still counts.
bool declares_name(std::string_view line, std::string_view name) {
  if (name.empty()) return false;
  const std::string dq = "\"" + std::string(name) + "\"";
  const std::string sq = "'" + std::string(name) + "'";
  if (line.find(dq) != std::string_view::npos || line.find(sq) != std::string_view::npos) return true;
  for (std::size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
    if (at > 0 && is_ascii_word(line[at - 1])) continue;
    std::size_t after = line.find_first_not_of(" \t\r\v\f", at + name.size());
    if (after != std::string_view::npos && line[after] == ':') return true;
  }
  return false;
}

std::optional<std::uint32_t> line_of_path(std::string_view code, const std::vector<std::string>& path) {
  const auto lines = script_lines(code);
  if (lines.empty()) return std::nullopt;
  std::optional<std::size_t> current;
  for (std::size_t i = 0; i < lines.size() && !current; ++i) {
    const auto& l = lines[i];
    if (l.find("export") != std::string_view::npos &&
        (l.find("indicator") != std::string_view::npos || l.find("strategy") != std::string_view::npos)) {
      current = i;
    }
  }
  // Runs only when no export line was found, for a declaration written apart from its export.
  for (std::size_t i = 0; i < lines.size() && !current; ++i) {
    if (declares_name(lines[i], "indicator") || declares_name(lines[i], "strategy")) current = i;
  }
  if (!current) return std::nullopt;
  for (const auto& element : path) {
    if (element.empty()) continue;
    std::optional<std::size_t> found;
    // The search starts on the current line itself, since nested names may share a line, and does
    // not go back above it.
    for (std::size_t i = *current; i < lines.size() && !found; ++i) {
      if (declares_name(lines[i], element)) found = i;
    }
    if (!found) break;
    current = found;
  }
  return static_cast<std::uint32_t>(*current + 1);
}

}  // namespace corvane::script
