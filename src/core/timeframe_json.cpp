// JSON forms of timeframes (a hand-written text leaf) and print bars (a declared union).
#include "core/json/messages.hpp"
#include "core/timeframe.hpp"

namespace corvane::core::print_bars_json {
namespace {

// Each variant type instantiates its own copy of this function and so its own static record, built
// on the first call and shared afterwards. The arguments count on that first call only, so a given
// V must come with the same texts each time.
template <class V>
const json::Record& size_record(std::string_view variant, std::string size_description) {
  static const json::Record r =
      json::struct_variant<V>("PrintBars", variant)
          .field("size", &V::size, std::move(size_description));
  return r;
}

}  // namespace

const json::Record& json_decl(json::Tag<Tick>) { return size_record<Tick>("Tick", "Prints a bar."); }
const json::Record& json_decl(json::Tag<Range>) {
  return size_record<Range>("Range", "Ticks from a bar's low to its high, at most.");
}
const json::Record& json_decl(json::Tag<Volume>) {
  return size_record<Volume>("Volume", "Contracts a bar.");
}
const json::Record& json_decl(json::Tag<Delta>) {
  return size_record<Delta>("Delta", "Contracts of net delta a bar, bought or sold.");
}
const json::Record& json_decl(json::Tag<Renko>) {
  return size_record<Renko>("Renko", "Ticks a brick.");
}

// The tag words equal the names print_bars_kind_name gives, and the variants are listed in the
// order of Form.
const json::Union& json_decl(json::Tag<Form>) {
  static const json::Union u =
      json::tagged_union<Form>(
          "PrintBars", "kind",
          "What closes a bar built from prints. Every kind but renko starts a new bar at each "
          "session's open;\nrenko bricks run on across it.")
          .variant<Tick>("tick", "A bar every `size` prints.")
          .variant<Range>("range",
                          "A bar whose high and low stay within `size` ticks: the print that would "
                          "take it further\nstarts the next.")
          .variant<Volume>("volume",
                           "A bar every `size` contracts: it closes on the print that reaches it.")
          .variant<Delta>("delta",
                          "A bar whose net delta (aggressive buys less aggressive sells) reaches "
                          "`size` either way: it\ncloses on the print that reaches it.")
          .variant<Renko>(
              "renko",
              "Renko: bricks `size` ticks tall. A brick closes `size` ticks past the last close "
              "the way the\nbricks run, or `2 \u00d7 size` ticks back against them; a print that "
              "jumps further leaves a brick\nfor each box. A finished brick is its body alone, "
              "open to close. Bricks run on across the\nsession's open.");
  return u;
}

Form to_form(const PrintBars& bars) {
  switch (bars.kind) {
    case PrintBarsKind::tick: return Tick{bars.size};
    case PrintBarsKind::range: return Range{bars.size};
    case PrintBarsKind::volume: return Volume{bars.size};
    case PrintBarsKind::delta: return Delta{bars.size};
    case PrintBarsKind::renko: return Renko{bars.size};
  }
  // Reached only by a kind value outside the enum, which then becomes a tick form with its size
  // kept.
  return Tick{bars.size};
}

// The alternative's index is cast straight to PrintBarsKind, so Form and the enum must list their
// kinds in the same order: Delta{300} has index 3, which is delta. Reordering one alone would
// still compile and would change kinds silently. The visit is there to reach `size`, which every
// alternative has.
PrintBars from_form(const Form& form) {
  return std::visit(
      [&](const auto& v) {
        return PrintBars{static_cast<PrintBarsKind>(form.index()), v.size};
      },
      form);
}

}  // namespace corvane::core::print_bars_json

namespace corvane::core::json {

// Reads with the lenient parser, so "7200 seconds" is accepted and written back as "2h". On
// failure `out` keeps its old value.
Status Codec<Timeframe>::read(Source& src, Timeframe& out) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  // A bare JSON number is refused, although the text "15" reads as 15 minutes.
  if (s->kind != Kind::string) return std::unexpected(src.invalid_type(*s, msg::kExpectString));
  auto tf = Timeframe::parse(s->text);
  if (!tf) return std::unexpected(src.error(tf.error().message()));
  out = *tf;
  return {};
}

// The pattern checks the shape only and lets through more than read does: "5 weeks" and "0m" match
// it, but Timeframe::parse refuses both.
Value Codec<Timeframe>::schema(SchemaGen&) {
  return Value(Object{{"type", "string"},
                      // A count, a unit word, or both (white space around them is trimmed).
                      {"pattern", Value(R"(^\s*(?:[0-9]+\s*[A-Za-z]*|[A-Za-z]+)\s*$)")},
                      {"description", Value(core::kTimeframeDescription)},
                      {"examples", Value(Value::Array{"15s", "1m", "5m", "1h", "1D"})}});
}

}  // namespace corvane::core::json
