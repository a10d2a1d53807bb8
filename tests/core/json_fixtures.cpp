/*
 * Builds the JSON declarations for the fixture types. Each json_decl overload holds one
 * function-local static table and returns a reference to it; the tag argument only selects the
 * overload. The table is built on the first call, which C++ makes thread-safe, and the reference
 * stays good until the program exits. Entries pair a JSON key or word with a member pointer,
 * enumerator or alternative, and a modifier such as defaulted() applies to the field just before
 * it. Stamp has no table: its Codec at the end reads, writes and describes it by hand.
 */
#include "json_fixtures.hpp"

#include "core/json/json.hpp"

#include <charconv>

#include "core/json/messages.hpp"

namespace corvane::core::json::testing {

// Neither field is marked defaulted, so both keys must be present. Unknown keys are not refused
// here, unlike in SetSymbolInput.
const json::Record& json_decl(json::Tag<Offer>) {
  static const json::Record r = json::record<Offer>("Offer", "An offer.")
                                    .field("key", &Offer::key)
                                    .field("value", &Offer::value);
  return r;
}

const json::Enum& json_decl(json::Tag<Side>) {
  static const json::Enum e = json::enumeration<Side>("Side", "Side of an order.")
                                  .word(Side::buy, "buy")
                                  .word(Side::sell, "sell");
  return e;
}

// The words are upper case while the enumerators are not, so this table is the only link between
// them: renaming an enumerator leaves the JSON unchanged.
const json::Enum& json_decl(json::Tag<Currency>) {
  static const json::Enum e = json::enumeration<Currency>("Currency", "Currency code.")
                                  .word(Currency::usd, "USD", "US dollar.")
                                  .word(Currency::eur, "EUR", "Euro.")
                                  .word(Currency::gbp, "GBP", "Pound sterling.");
  return e;
}

// market_data has no description while the other two do. Giving it one would lose the mixed case
// this type exists to cover.
const json::Enum& json_decl(json::Tag<ProviderKind>) {
  static const json::Enum e = json::enumeration<ProviderKind>("ProviderKind", "Kind of provider.")
                                  .word(ProviderKind::market_data, "market_data")
                                  .word(ProviderKind::broker, "broker", "A broker.")
                                  .word(ProviderKind::agent, "agent", "An agent.");
  return e;
}

const json::Enum& json_decl(json::Tag<SessionTemplate>) {
  static const json::Enum e =
      json::enumeration<SessionTemplate>("SessionTemplate").word(SessionTemplate::us_rth, "us_rth");
  return e;
}

// ChartType::none is an ordinary word, written as the string "none"; it is not the JSON null.
const json::Enum& json_decl(json::Tag<ChartType>) {
  static const json::Enum e = json::enumeration<ChartType>("ChartType", "How bars are drawn.")
                                  .word(ChartType::candles, "candles")
                                  .word(ChartType::bars, "bars")
                                  .word(ChartType::line, "line")
                                  .word(ChartType::none, "none");
  return e;
}

// With no fields declared, every key counts as unknown, so {"a":1} is refused.
const json::Record& json_decl(json::Tag<NoFields>) {
  static const json::Record r = json::record<NoFields>("NoFields", "Takes no parameters.").refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<Amount>) {
  static const json::Record r = json::record<Amount>("Amount", "An amount of money in a currency.")
                                    .field("amount", &Amount::amount, "The amount.")
                                    .field("currency", &Amount::currency, "Currency of the amount.");
  return r;
}

// The first name is that of the union this struct belongs to, the second its own within it. The
// word that selects it in JSON, "agent", is given in the Origin union instead.
const json::Record& json_decl(json::Tag<AgentOrigin>) {
  static const json::Record r =
      json::struct_variant<AgentOrigin>("Origin", "Agent")
          .field("sessionId", &AgentOrigin::session_id, "The agent session.")
          .field("provider", &AgentOrigin::provider, "Provider id.");
  return r;
}

const json::Record& json_decl(json::Tag<ExternalOrigin>) {
  static const json::Record r =
      json::struct_variant<ExternalOrigin>("Origin", "External")
          .field("clientId", &ExternalOrigin::client_id, "The client id.");
  return r;
}

// The value under "kind" picks the variant, so {"kind":"user"} is a whole UserOrigin. That type
// has no json_decl of its own, which is why it is listed with unit() and not variant().
const json::Union& json_decl(json::Tag<Origin>) {
  static const json::Union u =
      json::tagged_union<Origin>("Origin", "kind", "The origin of a tool call.")
          .unit<UserOrigin>("user", "The human user, through the UI.")
          .variant<AgentOrigin>("agent", "An agent session.")
          .variant<ExternalOrigin>("external", "An external MCP client.");
  return u;
}

// Only the instrument is required, under either of its two keys: {"symbol":"NQ"} gives an empty
// tile_id, layout_id "main" and instrument "NQ". The default "main" also stands in the struct's
// initialiser, so change both together.
const json::Record& json_decl(json::Tag<SetSymbolInput>) {
  static const json::Record r =
      json::record<SetSymbolInput>("SetSymbolInput", "Sets a chart's symbol.")
          .field("tileId", &SetSymbolInput::tile_id, "The tile.")
          .defaulted()
          .field("layoutId", &SetSymbolInput::layout_id, "The layout.")
          .defaulted("main")
          .field("instrument", &SetSymbolInput::instrument, "The instrument.")
          .alias("symbol")
          .refuse_unknown();
  return r;
}

// The skip rules act on writing, defaulted() on reading. A note with only the title "a" set writes
// title, then color, side, currency and tail as null; author, unsaved and tags are left out. The
// tail field shows that the two are independent: it may be absent on input, yet it is still
// written.
const json::Record& json_decl(json::Tag<Note>) {
  static const json::Record r = json::record<Note>("Note", "A note.")
                                    .field("title", &Note::title, "Title.")
                                    .field("color", &Note::color, "Colour.")
                                    .field("author", &Note::author, "Author.")
                                    .skip_if_none()
                                    .field("unsaved", &Note::unsaved, "Unsaved changes.")
                                    .defaulted()
                                    .skip_if_false()
                                    .field("tags", &Note::tags, "Tags.")
                                    .defaulted()
                                    .skip_if_empty()
                                    .field("side", &Note::side, "Side.")
                                    .field("currency", &Note::currency, "Currency.")
                                    .field("tail", &Note::tail, "Tail.")
                                    .defaulted();
  return r;
}

// The integer fields differ in width and sign, so each has its own range: 300 fits n but not
// small, which ends at 255. Only byName may be absent, and it is then an empty map.
const json::Record& json_decl(json::Tag<Counts>) {
  static const json::Record r = json::record<Counts>("Counts")
                                    .field("n", &Counts::n)
                                    .field("small", &Counts::small)
                                    .field("signedN", &Counts::signed_n)
                                    .field("ratio", &Counts::ratio)
                                    .field("byName", &Counts::by_name)
                                    .defaulted();
  return r;
}

// The children field refers back to this very type. Entering the initialisation of a
// function-local static again while it runs is undefined behaviour, so building the table must not
// call this overload for the child type. Because children is defaulted, a leaf can be just
// {"name":"x"}.
const json::Record& json_decl(json::Tag<TreeNode>) {
  static const json::Record r = json::record<TreeNode>("TreeNode", "A node.")
                                    .field("name", &TreeNode::name)
                                    .field("children", &TreeNode::children)
                                    .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<Forest>) {
  static const json::Record r =
      json::record<Forest>("Forest").field("trees", &Forest::trees, "The trees.");
  return r;
}

// onBehalf has no skip rule, so an empty one is written as null. The input field is a json::Value
// and takes JSON of any shape.
const json::Record& json_decl(json::Tag<Call>) {
  static const json::Record r = json::record<Call>("Call", "A tool call.")
                                    .field("tool", &Call::tool)
                                    .field("origin", &Call::origin)
                                    .field("onBehalf", &Call::on_behalf, "Who asked.")
                                    .field("input", &Call::input, "The input.");
  return r;
}

// An absent side becomes Side::buy, which is both the member's initialiser and the enum's zero
// value.
const json::Record& json_decl(json::Tag<Holder>) {
  static const json::Record r = json::struct_variant<Holder>("Envelope", "Holder")
                                    .field("inner", &Holder::inner)
                                    .field("side", &Holder::side)
                                    .defaulted();
  return r;
}

// The tag key here is "type" while the inner Origin uses "kind":
// {"type":"holder","inner":{"kind":"user"}} gives a Holder with a UserOrigin and Side::buy.
// SetSymbolInput refuses unknown keys, so the tag itself must not reach that check as a field.
const json::Union& json_decl(json::Tag<Envelope>) {
  static const json::Union u =
      json::tagged_union<Envelope>("Envelope", "type")
          .variant<Holder>("holder")
          .variant<SetSymbolInput>("symbol");
  return u;
}

const json::Record& json_decl(json::Tag<Event>) {
  static const json::Record r =
      json::record<Event>("Event").field("name", &Event::name).field("at", &Event::at, "When.");
  return r;
}

// The enumerator ends in an underscore because auto is a C++ keyword; the JSON word has none.
const json::Enum& json_decl(json::Tag<AutoSize>) {
  static const json::Enum e =
      json::enumeration<AutoSize>("AutoSize").word(AutoSize::auto_, "auto", "Big trades.");
  return e;
}

// The alternatives cannot be confused: the text "auto" fits only the enum, and a number such as 25
// only the double.
const json::Untagged& json_decl(json::Tag<MinSize>) {
  static const json::Untagged u = json::untagged<MinSize>("MinSize", "A size filter.")
                                      .alternative<AutoSize>()
                                      .alternative<double>("At least this many.");
  return u;
}

// The input ["a","b"] has the right length for an Offer in array form too, but must give the
// vector of two texts.
const json::Untagged& json_decl(json::Tag<OfferOrTags>) {
  static const json::Untagged u = json::untagged<OfferOrTags>("OfferOrTags")
                                      .alternative<Offer>()
                                      .alternative<std::vector<std::string>>();
  return u;
}

// With no skip rule, an empty min_size is written as null, though the key may be absent on input.
const json::Record& json_decl(json::Tag<Filter>) {
  static const json::Record r =
      json::record<Filter>("Filter").field("minSize", &Filter::min_size).defaulted();
  return r;
}

}  // namespace corvane::core::json::testing

namespace corvane::core::json {

// The JSON type decides and is kept: 7 becomes the integer, "7" the string.
const Untagged& json_decl(Tag<testing::RequestId>) {
  static const Untagged u = untagged<testing::RequestId>("RequestId")
                                .alternative<std::int64_t>()
                                .alternative<std::string>();
  return u;
}

// Reads one scalar and branches on its kind. The out parameter is assigned only on success, so a
// failed read leaves the caller's value as it was.
Status Codec<testing::Stamp>::read(Source& src, testing::Stamp& out) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  switch (s->kind) {
    case Kind::unsigned_int:
      // The parsed value is unsigned 64-bit, so it can exceed what ns holds. 9223372036854775807
      // passes; one more would turn negative in the cast below and is refused here.
      if (s->u > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::unexpected(src.error("timestamp out of range"));
      }
      out.ns = static_cast<std::int64_t>(s->u);
      return {};
    case Kind::signed_int: out.ns = s->i; return {};
    case Kind::string: {
      std::int64_t v = 0;
      // from_chars takes an optional minus sign and digits, but no leading space or plus: "-5"
      // gives -5, while an empty text is an error.
      auto r = std::from_chars(s->text.data(), s->text.data() + s->text.size(), v);
      // Both checks are needed. The error code catches texts with no digits and values out of
      // range; the end pointer catches trailing text, since "12ab" parses as 12 without an error.
      if (r.ec != std::errc() || r.ptr != s->text.data() + s->text.size()) {
        return std::unexpected(src.error("invalid timestamp " + msg::quoted(s->text)));
      }
      out.ns = v;
      return {};
    }
    // For a container there is no scalar value to report, so this message is built without *s; the
    // remaining kinds pass it on.
    case Kind::array:
    case Kind::object: return std::unexpected(src.invalid_type_any("integer nanoseconds"));
    default: return std::unexpected(src.invalid_type(*s, "integer nanoseconds"));
  }
}

// The output is a number whichever form was read, so a stamp read from "42" is written as 42.
void Codec<testing::Stamp>::write(Writer& w, const testing::Stamp& v) { w.integer(v.ns); }

// Describes the number form that write() produces. The generator is unused because this leaf
// refers to no other type.
Value Codec<testing::Stamp>::schema(SchemaGen&) {
  Value s(Object{{"type", "integer"}, {"description", "Integer nanoseconds."}});
  return s;
}

}  // namespace corvane::core::json
