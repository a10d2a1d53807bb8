/*
 * Turns one parsed vendor answer into levels with exact decimal values or a stated reason for
 * having none. The snapshot time and the spot are read first, because a level given as an offset
 * needs the spot; then come the named fields, and last the items of the list, if the request has
 * one. Both kinds of level go through the same value reading, with the numbers of the spec
 * converted to decimals beforehand. Trouble with one value or item does not stop the rest.
 */
#include "intel/source/select/answer_extraction.hpp"

#include <charconv>
#include <memory_resource>
#include <unordered_set>

#include <fmt/format.h>

#include "core/text.hpp"
#include "intel/source/select/selector.hpp"

namespace corvane::intel {

namespace json = core::json;
using core::ExactDecimal;

namespace {

constexpr std::string_view kMissing = "missing from the response";
constexpr std::string_view kNoValue = "the vendor sent no value";
constexpr std::string_view kNotApplicable = "the vendor marks it not applicable";
constexpr std::string_view kNoSpot = "no spot in the response to count the offset from";
constexpr std::string_view kOutOfRange = "the value leaves the decimal range";

// Differences below one billionth are the same value.
const ExactDecimal kNaTolerance = ExactDecimal::from_scaled(1, 9);

// Folds a parse error into none; callers need only know that the text gave no number.
std::optional<ExactDecimal> decimal_text(std::string_view text) {
  auto read = core::parse_decimal_text(text);
  if (!read) return std::nullopt;
  return *read;
}

// A reading with its numbers made decimals once, for every value it reads. A number no
// decimal holds leaves the reading unusable (its values leave the range).
struct PreparedReading {
  explicit PreparedReading(const ValueReading& r) : na_reason(r.na_reason), unit(r.unit) {
    // An absent number stays absent and harmless; one that is present but fits no decimal clears
    // usable.
    const auto exact = [&](const std::optional<double>& v) -> std::optional<ExactDecimal> {
      if (!v) return std::nullopt;
      auto d = core::decimal_from_f64(*v);
      usable = usable && d.has_value();
      return d;
    };
    scale = exact(r.scale);
    offset = exact(r.offset);
    // An entry that fits no decimal is skipped and leaves usable alone, as it could not equal a
    // decimal value anyway.
    for (double entry : r.na_if)
      if (auto d = core::decimal_from_f64(entry)) na_if.push_back(*d);
  }
  std::optional<ExactDecimal> scale;
  std::optional<ExactDecimal> offset;
  std::vector<ExactDecimal> na_if;
  std::optional<std::string> na_reason;
  ValueUnit unit;
  bool usable = true;
};

LevelValue reason(std::string_view text) { return LevelValue(std::unexpect, std::string(text)); }

// The first failing check gives the reason, so the order decides what a user reads.
LevelValue read_prepared(const PreparedReading& reading, const json::Value* found,
                         const std::optional<ExactDecimal>& spot) {
  if (!found) return reason(kMissing);
  if (found->is_null()) return reason(kNoValue);
  auto value = json_decimal(*found);
  if (!value) return reason("not a number: " + json_value_text(*found));
  // Compared with the vendor's number before scale and offset: with naIf -999 and scale 100, a
  // sent -999 matches, not -99900. A difference that overflows counts as no match.
  for (const auto& entry : reading.na_if) {
    const auto diff = value->checked_sub(entry);
    if (diff && diff->abs() < kNaTolerance) return reason(reading.na_reason ? *reading.na_reason : kNotApplicable);
  }
  // Checked after naIf, so a value marked not applicable still says so when the scale or offset
  // cannot be used.
  if (!reading.usable) return reason(kOutOfRange);
  // Scale comes before offset: 45.2 with scale 100 and offset 5 gives 4525. An overflow empties
  // value, which skips the offset and ends in the range reason.
  if (reading.scale) value = value->checked_mul(*reading.scale);
  if (value && reading.offset) value = value->checked_add(*reading.offset);
  if (!value) return reason(kOutOfRange);
  // The number is a distance from the spot: -12.5 with a spot of 5000 gives 4987.5.
  if (reading.unit == ValueUnit::offset) {
    if (!spot) return reason(kNoSpot);
    value = value->checked_add(*spot);
    if (!value) return reason(kOutOfRange);
  }
  return *value;
}

// Copies the field's settings in the member order of ValueReading; the braces match by position,
// so reordering that struct changes the meaning here.
ValueReading field_reading(const FieldSpec& f) { return {f.scale, f.offset, f.na_if, f.na_reason, f.unit}; }
ValueReading items_reading(const ItemsSpec& i) { return {i.scale, i.offset, i.na_if, std::nullopt, i.unit}; }

}  // namespace

std::optional<ExactDecimal> json_decimal(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::unsigned_int:
      return ExactDecimal::from_u64(value.as_uint());
    case json::Kind::signed_int:
      return ExactDecimal(value.as_int());
    case json::Kind::floating: {
      // The shortest digits that read back as the double, which is the text it was
      // written with.
      char text[40];
      // The shortest form of a double has at most 24 characters, so the buffer cannot run out and
      // the error code is not checked.
      const auto written = std::to_chars(text, text + sizeof text, value.as_double());
      if (auto exact = decimal_text(std::string_view(text, static_cast<std::size_t>(written.ptr - text)))) return exact;
      return core::decimal_from_f64(value.as_double());
    }
    case json::Kind::string:
      // A numeric string may have blanks around it. Text that is not a number gives none, not
      // zero.
      return decimal_text(core::trim_unicode_whitespace(value.as_string()));
    default:
      return std::nullopt;
  }
}

// Prepares the reading on each call. A list prepares its own once and goes straight to
// read_prepared.
LevelValue read_level_value(const ValueReading& reading, const json::Value* found,
                            const std::optional<ExactDecimal>& spot) {
  return read_prepared(PreparedReading(reading), found, spot);
}

std::optional<core::Timestamp> read_snapshot_time(const TimeField& field, const json::Value& answer) {
  const auto* found = select_path(field.path, answer);
  if (!found) return std::nullopt;
  // Only this unit insists on a string. The count units go through json_decimal, so they also take
  // a count sent as a numeric string.
  if (field.unit == TimeUnit::rfc3339) {
    if (!found->is_string()) return std::nullopt;
    auto parsed = core::Timestamp::parse(found->as_string());
    if (!parsed) return std::nullopt;
    return *parsed;
  }
  const auto count = json_decimal(*found);
  if (!count) return std::nullopt;
  // Nanoseconds per unit; the remaining unit keeps 1.
  std::int64_t per = 1;
  if (field.unit == TimeUnit::seconds) per = 1'000'000'000;
  else if (field.unit == TimeUnit::millis) per = 1'000'000;
  // Multiplied as a decimal before cutting, so 1700000000.5 s keeps its half second as
  // 1700000000500000000 ns and only parts of a nanosecond are lost.
  const auto ns = count->checked_mul(ExactDecimal(per));
  if (!ns) return std::nullopt;
  const auto whole = ns->trunc().to_i64();
  if (!whole) return std::nullopt;
  return core::Timestamp(*whole);
}

Extraction extract_answer_levels(const RequestSpec& request, const json::Value& answer) {
  Extraction out;
  if (request.as_of) {
    out.as_of = read_snapshot_time(*request.as_of, answer);
    if (!out.as_of) out.problems.push_back(fmt::format("{}: no snapshot time at {}", request.id, request.as_of->path));
  }
  // A spot that cannot be read adds no problem text here; the levels that depend on it carry the
  // reason themselves.
  if (request.spot) {
    if (const auto* found = select_path(*request.spot, answer)) out.spot = json_decimal(*found);
  }
  const std::string group = request.group.value_or("levels");
  const std::string endpoint = request.endpoint.value_or(request.id);
  const json::Value* list = request.items ? select_path(request.items->path, answer) : nullptr;
  const bool listed = list && list->is_array();
  // Room for every level up front: the set below views the fields kept in `levels`. Its
  // nodes come from one arena, freed at once at the end.
  const std::size_t room = request.fields.size() + (listed ? list->as_array().size() : 0);
  // A short string keeps its characters inside itself, so if the vector grew and moved its levels,
  // the views in the set would dangle. Each field and each item adds at most one level, so room is
  // enough; a new source of levels must be counted in it.
  out.levels.reserve(room);
  std::pmr::monotonic_buffer_resource arena(64 + room * 64);
  // Declared after the arena, so it is destroyed before the memory it uses.
  std::pmr::unordered_set<std::string_view> fields(&arena);
  fields.reserve(room);

  for (const auto& field : request.fields) {
    const std::string& selector = field.path ? *field.path : field.field;
    const auto* found = select_path(selector, answer);
    if (!found)
      out.problems.push_back(fmt::format("{}.{}: {} ({})", request.id, field.field, kMissing, selector));
    // A named field gives a level even when nothing was found; its value then holds the reason.
    out.levels.push_back(ExtractedLevel{request.package, endpoint, field.field, field.label.value_or(field.field),
                                        field.group.value_or(group), field.short_tag,
                                        read_prepared(PreparedReading(field_reading(field)), found, out.spot),
                                        field.concept_annotation});
    // The result is ignored: two named fields with the same name both stay. The set turns away
    // only list items.
    fields.insert(out.levels.back().field);
  }

  if (!request.items) return out;
  const auto& items = *request.items;
  // Covers both a path that finds nothing and one that finds something other than an array. The
  // named levels already read are still returned.
  if (!listed) {
    out.problems.push_back(fmt::format("{}: no list at {}", request.id, items.path));
    return out;
  }
  const PreparedReading reading(items_reading(items));
  // Parsed once for the whole list.
  const auto field_at = Selector::parse(items.field);
  // A selector that does not parse is not reported as such: without a price selector each kept
  // item reads as missing from the response.
  const auto price_at = Selector::parse(items.price);
  const auto label_at = items.label ? std::optional(Selector::parse(*items.label)) : std::nullopt;
  for (const auto& item : list->as_array()) {
    const auto* name = field_at ? field_at->select(item) : nullptr;
    std::string field = name ? json_value_text(*name) : std::string();
    // Trimming is only for this test; the name is kept as sent, blanks included.
    if (core::trim_unicode_whitespace(field).empty()) {
      out.problems.push_back(fmt::format("{}: an item with no {}", request.id, items.field));
      continue;
    }
    // Placed in the vector before the set sees it, because the view must point at the string's
    // final home.
    auto& level = out.levels.emplace_back();
    level.field = std::move(field);
    // The first level of a name wins, a named field's included.
    if (!fields.insert(level.field).second) {
      // The failed insert stored no view of this level, so removing it leaves the set intact. If a
      // list sends one name twice, the second item is dropped without a problem text.
      out.levels.pop_back();
      continue;
    }
    const json::Value* label = label_at && *label_at ? (*label_at)->select(item) : nullptr;
    level.label = label ? json_value_text(*label) : level.field;
    level.package = request.package;
    level.endpoint = endpoint;
    level.group = group;
    level.value = read_prepared(reading, price_at ? price_at->select(item) : nullptr, out.spot);
  }
  return out;
}

}  // namespace corvane::intel
