#pragma once
// Small records, enums and unions declared for the JSON layer's tests.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/error.hpp"
#include "core/json/fwd.hpp"
#include "core/json/value.hpp"

namespace corvane::core::json::testing {

namespace json = corvane::core::json;

// Two required texts.
struct Offer {
  std::string key;
  std::string value;
  friend bool operator==(const Offer&, const Offer&) = default;
};
const json::Record& json_decl(json::Tag<Offer>);

enum class Side { buy, sell };
const json::Enum& json_decl(json::Tag<Side>);

// Every word described.
enum class Currency { usd, eur, gbp };
const json::Enum& json_decl(json::Tag<Currency>);

// Some words described: the plain ones gather in one entry first.
enum class ProviderKind { market_data, broker, agent };
const json::Enum& json_decl(json::Tag<ProviderKind>);

// One word, and four: the two shapes of the word list in "unknown variant" texts.
enum class SessionTemplate { us_rth };
const json::Enum& json_decl(json::Tag<SessionTemplate>);
enum class ChartType { candles, bars, line, none };
const json::Enum& json_decl(json::Tag<ChartType>);

// A record that declares no fields and refuses unknown keys: takes only {} or [].
struct NoFields {
  friend bool operator==(const NoFields&, const NoFields&) = default;
};
const json::Record& json_decl(json::Tag<NoFields>);

struct Amount {
  double amount = 0;
  Currency currency = Currency::usd;
  friend bool operator==(const Amount&, const Amount&) = default;
};
const json::Record& json_decl(json::Tag<Amount>);

struct UserOrigin {
  friend bool operator==(const UserOrigin&, const UserOrigin&) = default;
};
struct AgentOrigin {
  std::string session_id;
  std::string provider;
  friend bool operator==(const AgentOrigin&, const AgentOrigin&) = default;
};
const json::Record& json_decl(json::Tag<AgentOrigin>);
struct ExternalOrigin {
  std::string client_id;
  friend bool operator==(const ExternalOrigin&, const ExternalOrigin&) = default;
};
const json::Record& json_decl(json::Tag<ExternalOrigin>);
using Origin = std::variant<UserOrigin, AgentOrigin, ExternalOrigin>;
const json::Union& json_decl(json::Tag<Origin>);

// A tool input: refuses unknown keys; two defaulted fields before a required one.
struct SetSymbolInput {
  std::string tile_id;
  std::string layout_id = "main";
  std::string instrument;
  friend bool operator==(const SetSymbolInput&, const SetSymbolInput&) = default;
};
const json::Record& json_decl(json::Tag<SetSymbolInput>);

// Presence and skip rules.
struct Note {
  std::string title;
  std::optional<std::string> color;                // optional, always written
  std::optional<std::string> author;               // optional, left out when none
  bool unsaved = false;                            // defaulted, left out when false
  std::vector<std::string> tags;                   // defaulted, left out when empty
  std::optional<Side> side;                        // optional plain enum
  std::optional<Currency> currency;                // optional described enum
  std::optional<std::string> tail;                 // optional and defaulted to none
  friend bool operator==(const Note&, const Note&) = default;
};
const json::Record& json_decl(json::Tag<Note>);

struct Counts {
  std::uint32_t n = 0;
  std::uint8_t small = 0;
  std::int64_t signed_n = 0;
  double ratio = 0;
  std::map<std::string, std::uint64_t> by_name;
  friend bool operator==(const Counts&, const Counts&) = default;
};
const json::Record& json_decl(json::Tag<Counts>);

// A record that contains itself.
struct TreeNode {
  std::string name;
  std::vector<TreeNode> children;
  friend bool operator==(const TreeNode&, const TreeNode&) = default;
};
const json::Record& json_decl(json::Tag<TreeNode>);

struct Forest {
  std::vector<TreeNode> trees;
};
const json::Record& json_decl(json::Tag<Forest>);

// A record holding a union and free JSON.
struct Call {
  std::string tool;
  Origin origin;
  std::optional<Origin> on_behalf;
  json::Value input;
  friend bool operator==(const Call&, const Call&) = default;
};
const json::Record& json_decl(json::Tag<Call>);

// A union whose variant holds another union and a plain enum: read from a buffered body.
struct Holder {
  Origin inner;
  Side side = Side::buy;
  friend bool operator==(const Holder&, const Holder&) = default;
};
const json::Record& json_decl(json::Tag<Holder>);
// The second variant holds a record of its own (three fields, the first two defaulted).
using Envelope = std::variant<Holder, SetSymbolInput>;
const json::Union& json_decl(json::Tag<Envelope>);

// A hand-written leaf: integer nanoseconds, or a string of digits.
struct Stamp {
  std::int64_t ns = 0;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

struct Event {
  std::string name;
  Stamp at;
  friend bool operator==(const Event&, const Event&) = default;
};
const json::Record& json_decl(json::Tag<Event>);

// Untagged choices.
enum class AutoSize { auto_ };
const json::Enum& json_decl(json::Tag<AutoSize>);
using MinSize = std::variant<AutoSize, double>;
const json::Untagged& json_decl(json::Tag<MinSize>);
using RequestId = std::variant<std::int64_t, std::string>;

// A record or a list of texts: an array is the list, never the record's array form.
using OfferOrTags = std::variant<Offer, std::vector<std::string>>;
const json::Untagged& json_decl(json::Tag<OfferOrTags>);

struct Filter {
  std::optional<MinSize> min_size;
  friend bool operator==(const Filter&, const Filter&) = default;
};
const json::Record& json_decl(json::Tag<Filter>);

}  // namespace corvane::core::json::testing

// A type made only of std parts declares itself in the json namespace, where lookup
// through Tag<> finds it.
namespace corvane::core::json {
const Untagged& json_decl(Tag<testing::RequestId>);
}

template <>
struct corvane::core::json::Codec<corvane::core::json::testing::Stamp> {
  static Status read(Source& src, testing::Stamp& out);
  static void write(Writer& w, const testing::Stamp& v);
  static Value schema(SchemaGen&);
};
