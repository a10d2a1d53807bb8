/*
 * Declares how the snapshot parameters and the small tool inputs map to JSON. A tag argument
 * selects the overload for a type, and the declaration it returns ties JSON names to struct
 * members and carries their descriptions. Each declaration is a function-local static, built on
 * the first call and handed out by reference afterwards. Keep the order of the field calls equal
 * to the order of the struct members, since a value given as an array is read by position.
 */
#include "market/market_params.hpp"

#include "core/value_codecs.hpp"

namespace corvane::market {

namespace json = core::json;

namespace {
// Shared by the bar, depth and footprint records, so their instrument fields are described in the
// same words.
constexpr const char* kInstrument = "Instrument id, e.g. NQZ6.CME.";
constexpr const char* kTf = "Bar length: 1m, 5m, 1h, 1D ...";
}  // namespace

const json::Record& json_decl(json::Tag<InstrumentsParams>) {
  static const json::Record r = json::record<InstrumentsParams>("InstrumentsParams", "Snapshot parameters: instruments.")
                                    .field("instruments", &InstrumentsParams::instruments, "Instrument ids.");
  return r;
}

const json::Record& json_decl(json::Tag<BarsParams>) {
  static const json::Record r = json::record<BarsParams>("BarsParams", "Snapshot parameters: one bar series.")
                                    .field("instrument", &BarsParams::instrument, kInstrument)
                                    .field("tf", &BarsParams::tf, kTf);
  return r;
}

const json::Record& json_decl(json::Tag<DepthParams>) {
  // The modifiers belong to the field just before them: `levels` may be left out, `instrument` may
  // not. The footprint record treats `rowTicks` the same way.
  static const json::Record r = json::record<DepthParams>("DepthParams", "Snapshot parameters: one order book.")
                                    .field("instrument", &DepthParams::instrument, kInstrument)
                                    .field("levels", &DepthParams::levels, "Price levels a side; all when absent.")
                                    .defaulted()
                                    .skip_if_none();
  return r;
}

const json::Record& json_decl(json::Tag<FootprintParams>) {
  static const json::Record r =
      json::record<FootprintParams>("FootprintParams", "Snapshot parameters: one footprint series.")
          .field("instrument", &FootprintParams::instrument, kInstrument)
          .field("tf", &FootprintParams::tf, kTf)
          .field("rowTicks", &FootprintParams::row_ticks, "Ticks per footprint row; the default when absent.")
          .defaulted()
          .skip_if_none();
  return r;
}

const json::Enum& json_decl(json::Tag<PullDays>) {
  // The quoted words are what JSON carries. Renaming an enumerator leaves callers untouched,
  // changing a word does not.
  static const json::Enum e = json::enumeration<PullDays>("PullDays", "Which of a pull's days `market.list_pulls` lists.")
                                  .word(PullDays::open, "open", "The days still waiting, failing or not all sent.")
                                  .word(PullDays::all, "all", "Every trading day of the range, oldest first.");
  return e;
}

const json::Record& json_decl(json::Tag<ListPullsInput>) {
  // Every field is optional, so a misspelt name would otherwise look like a filter that was not
  // given and list too much; `refuse_unknown` closes the record against that. The defaults named
  // in the descriptions, 10 pulls and `open`, are not set here: an absent field stays empty in the
  // struct, and whoever handles the input has to apply them.
  static const json::Record r =
      json::record<ListPullsInput>("ListPullsInput",
                                   "`market.list_pulls` input. Every field is optional: `{}` lists the newest pulls "
                                   "compactly.")
          .field("id", &ListPullsInput::id, "Only the pull with this id.")
          .defaulted()
          .skip_if_none()
          .field("instrument", &ListPullsInput::instrument,
                 "Only the pulls of this instrument, in any case: a root (`NQ`) also takes its dated\n"
                 "contracts (`NQZ6`).")
          .defaulted()
          .skip_if_none()
          .field("state", &ListPullsInput::state, "Only the pulls in this state.")
          .defaulted()
          .skip_if_none()
          .field("limit", &ListPullsInput::limit, "Most pulls listed, newest first (default 10).")
          .defaulted()
          .skip_if_none()
          .field("days", &ListPullsInput::days,
                 "Which of each pull's days to list: `open` (the default: the days still waiting, failing\n"
                 "or not all sent, while its progress counts every day) or `all`.")
          .defaulted()
          .skip_if_none()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<InstrumentInput>) {
  static const json::Record r = json::record<InstrumentInput>("InstrumentInput", "An optional instrument.")
                                    .field("instrument", &InstrumentInput::instrument, "Instrument id; all when absent.")
                                    .defaulted()
                                    .skip_if_none();
  return r;
}

const json::Enum& json_decl(json::Tag<BigTradeTier>) {
  // The counts 15, 45 and 120 are description text. Changing them here changes what callers read,
  // not which trades fall in a tier.
  static const json::Enum e =
      json::enumeration<BigTradeTier>("BigTradeTier", "How large a big trade is for its contract.")
          .word(BigTradeTier::high, "high", "About the 15 largest of a session.")
          .word(BigTradeTier::medium, "medium", "About the 45 largest of a session.")
          .word(BigTradeTier::low, "low", "About the 120 largest of a session.");
  return e;
}

}  // namespace corvane::market
