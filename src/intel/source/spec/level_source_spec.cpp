// JSON declarations of the level-source spec, its auth and its instrument mappings.
#include "intel/source/spec/level_source_spec.hpp"

#include "core/json/declare.hpp"
#include "core/text.hpp"

namespace corvane::intel {

namespace json = core::json;

// Returns a pointer into `instruments`, so it holds only while the spec lives and that list is not
// changed.
const InstrumentMapping* LevelSourceSpec::instrument_mapping(std::string_view symbol,
                                                             std::optional<std::string_view> root) const {
  // One full pass over the mappings for one text; both sides are trimmed, so " nq " finds a root
  // written NQ.
  const auto find = [&](std::string_view text) -> const InstrumentMapping* {
    const auto wanted = core::trim_unicode_whitespace(text);
    // Must loop by reference: the address of a copy would dangle once returned.
    for (const auto& m : instruments)
      if (core::equals_ascii_ci(core::trim_unicode_whitespace(m.root), wanted)) return &m;
    return nullptr;
  };
  // The whole list is searched for the symbol before the root is tried. With mappings NQ and then
  // MNQ, symbol MNQ and root NQ give the MNQ mapping; testing both texts in a single pass would
  // stop at NQ.
  if (const auto* m = find(symbol)) return m;
  return root ? find(*root) : nullptr;
}

// Starts from a copy of the declared tickers, so these come first and win. If NDX is declared as
// filed under NQ, a mapping with the ticker ndx adds nothing and NDX stays under NQ.
std::vector<HistoryTicker> LevelSourceSpec::history_tickers() const {
  if (!history) return {};
  std::vector<HistoryTicker> out = history->tickers;
  for (const auto& m : instruments) {
    // Brought to its final form before the comparison, since this same text is what gets stored.
    const auto ticker = core::ascii_upper(core::trim_unicode_whitespace(m.ticker));
    bool listed = false;
    // Searches `out`, which also holds the tickers added in earlier rounds, so two mappings that
    // share the ticker NDX add it once.
    for (const auto& t : out) listed = listed || core::equals_ascii_ci(t.ticker, ticker);
    // Filed under the ticker and not under the mapping's root: root NQ with ticker ndx adds NDX
    // filed under NDX.
    if (!listed) out.push_back(HistoryTicker{ticker, ticker});
  }
  return out;
}

// The words are what a spec's JSON holds, so changing one makes specs written with the old word
// unreadable.
const json::Enum& json_decl(json::Tag<AuthPlacement>) {
  static const json::Enum e =
      json::enumeration<AuthPlacement>("AuthPlacement", "Where the secret is placed.")
          .word(AuthPlacement::header, "header", "A request header (`Authorization: Bearer <secret>`).")
          .word(AuthPlacement::query, "query", "A query parameter (`?apikey=<secret>`).");
  return e;
}

// `prefix` may be left out and is then empty. The secret follows it directly, so the space at the
// end of "Bearer " belongs to the prefix; without it, scheme and secret would run together.
const json::Record& json_decl(json::Tag<AuthSpec>) {
  static const json::Record r =
      json::record<AuthSpec>("AuthSpec",
                             "How the source's secret is sent. The secret itself is never part of "
                             "the spec: it is given once\nwhen the source is added and kept in the "
                             "OS keyring.")
          .field("in", &AuthSpec::in, "A header or a query parameter.")
          .field("name", &AuthSpec::name, "Header or parameter name (`Authorization`, `apikey`).")
          .field("prefix", &AuthSpec::prefix, "Written before the secret (`Bearer `).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// `root` and `ticker` must be given. The two optional fields come last, so the array form ["NQ",
// "NDX"] is already a full mapping: its basis stays absent, to be read as the ticker, and its
// prices are taken as the instrument's own.
const json::Record& json_decl(json::Tag<InstrumentMapping>) {
  static const json::Record r =
      json::record<InstrumentMapping>(
          "InstrumentMapping",
          "One Corvane instrument (by root or symbol) and the vendor ticker that serves it.")
          .field("root", &InstrumentMapping::root,
                 "Corvane futures root or symbol (`NQ`, `MNQ`, `ES`, `QQQ`, `NDX`). A root covers "
                 "each of its\ndated contracts, on every connection.")
          .field("ticker", &InstrumentMapping::ticker,
                 "The vendor's ticker (`{ticker}` in paths and queries).")
          .field("basis", &InstrumentMapping::basis,
                 "The price space the vendor's values are in (default: the ticker).")
          .defaulted()
          .field("convert", &InstrumentMapping::convert,
                 "How the vendor's prices become the instrument's; none when they already are.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The top of the spec, with the other records as its fields. JSON keys and member names differ in
// places, as with `baseUrl` and base_url, and the key is what stored specs depend on. Refusing
// unknown keys means that a misspelt optional key such as `recordraw` fails the reading instead of
// quietly leaving the default in force.
const json::Record& json_decl(json::Tag<LevelSourceSpec>) {
  // A new field belongs at the end and needs a default: earlier positions would shift the array
  // form, and without a default the specs already stored would no longer read. The default of
  // `recordRaw` is written out as true and must agree with the struct's initialiser, which serves
  // specs built in code.
  static const json::Record r =
      json::record<LevelSourceSpec>("LevelSourceSpec",
                                    "A levels source: one HTTP API that returns levels, declared as "
                                    "data.")
          .field("version", &LevelSourceSpec::version, "Spec format version (1).")
          .field("id", &LevelSourceSpec::id,
                 "Stable id, lower case letters, digits and `-` (`acme-levels`). It is the provider "
                 "id and\nthe first part of every level key (`acme-levels.main.call_wall`).")
          .field("name", &LevelSourceSpec::name, "Display name (`Acme levels`).")
          .field("vendor", &LevelSourceSpec::vendor,
                 "The vendor, as the vendor writes its name (`Acme`). Every level keeps it verbatim.")
          .field("baseUrl", &LevelSourceSpec::base_url,
                 "Base URL every request path is joined to, its trailing slashes dropped\n"
                 "(`https://api.acme-levels.example/v2`). `https://` (plain\n`http://` only to "
                 "this machine): the request carries the secret.")
          .field("auth", &LevelSourceSpec::auth, "Where the source's secret goes; none for an open API.")
          .defaulted()
          .field("headers", &LevelSourceSpec::headers,
                 "Headers sent with every request (`Accept`, `User-Agent`). Never the secret: that "
                 "is\n`auth`'s.")
          .defaulted()
          .field("instruments", &LevelSourceSpec::instruments,
                 "The Corvane instruments it covers and the vendor ticker for each.")
          .field("requests", &LevelSourceSpec::requests,
                 "The requests made for an instrument, and how each response becomes levels.")
          .field("schedule", &LevelSourceSpec::schedule, "When to ask.")
          .defaulted()
          .field("limits", &LevelSourceSpec::limits, "Quotas, timeouts and backoff.")
          .defaulted()
          .field("history", &LevelSourceSpec::history,
                 "The vendor's own history API, when the user's plan includes one. "
                 "`intel.backfill_level_history`\nasks it for past days and reads each file with "
                 "the package's request.")
          .defaulted()
          .field("recordRaw", &LevelSourceSpec::record_raw,
                 "Keep every raw response in the blob store (content-addressed: identical "
                 "responses are kept\nonce). On by default, so a parsing mistake can be fixed "
                 "after the fact.")
          .defaulted(true)
          .refuse_unknown();
  return r;
}

}  // namespace corvane::intel
