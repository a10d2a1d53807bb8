#include "market/io/replay_records.hpp"

#include "core/value_codecs.hpp"

namespace corvane::market {

namespace json = core::json;

const json::Record& json_decl(json::Tag<EarlierGap>) {
  static const json::Record r = json::struct_variant<EarlierGap>("EarlierBars", "Gap")
                                    .field("from", &EarlierGap::from, "Start of the stretch (UTC ns).")
                                    .field("to", &EarlierGap::to, "End of the stretch (UTC ns).");
  return r;
}

const json::Union& json_decl(json::Tag<EarlierBars>) {
  static const json::Union u =
      json::tagged_union<EarlierBars>("EarlierBars", "kind", "How far the bars saved before a replay's day reach.")
          .unit<EarlierWhole>("whole",
                              "Every trading minute from the open of the trading day before to the day's first "
                              "saved print\nhas its bar.")
          .variant<EarlierGap>("gap", "The latest stretch of trading time in that span with no saved bar.")
          .unit<EarlierMissing>("missing", "No bar before the day's first saved print is saved.");
  return u;
}

const json::Record& json_decl(json::Tag<ReplayState>) {
  static const json::Record r =
      json::record<ReplayState>("ReplayState",
                                "A replay of a saved day: its own instrument, the day it plays and where its clock "
                                "stands.")
          .field("instrument", &ReplayState::instrument,
                 "The replay's own instrument id (`NQZ6-R1.CME`): chart, footprint and time and sales take\nit like "
                 "any instrument. It takes no orders. A jump to another time gives a new id.")
          .field("contract", &ReplayState::contract, "The saved contract it plays.")
          .field("source", &ReplayState::source, "The connection that served the saved prints.")
          .field("tradeDate", &ReplayState::trade_date, "The trade date it plays.")
          .field("from", &ReplayState::from, "Start of the saved prints of the day.")
          .field("to", &ReplayState::to, "End of the saved prints of the day (exclusive).")
          .field("cursor", &ReplayState::cursor, "The replay clock: every print before it has played.")
          .field("playing", &ReplayState::playing, "The clock is running.")
          .field("speed", &ReplayState::speed, "How many seconds of the day play per second.")
          .field("earlier", &ReplayState::earlier,
                 "The bars saved on this machine before the day's saved prints, which its charts show first.");
  return r;
}

const json::Record& json_decl(json::Tag<SavedDayInfo>) {
  static const json::Record r = json::record<SavedDayInfo>("SavedDayInfo", "One saved trade date of a contract.")
                                    .field("tradeDate", &SavedDayInfo::trade_date, "The trade date.")
                                    .field("from", &SavedDayInfo::from, "Start of the saved prints.")
                                    .field("to", &SavedDayInfo::to, "End of the saved prints (exclusive).")
                                    .field("prints", &SavedDayInfo::prints, "How many prints are saved.");
  return r;
}

const json::Record& json_decl(json::Tag<SavedContractDays>) {
  static const json::Record r =
      json::record<SavedContractDays>("SavedContractDays", "A contract's saved trade dates, as one connection served them.")
          .field("instrument", &SavedContractDays::instrument, "The dated contract (`NQZ6.CME`).")
          .field("source", &SavedContractDays::source, "The connection that served its prints.")
          .field("days", &SavedContractDays::days, "Its saved trade dates, oldest first.");
  return r;
}

const json::Record& json_decl(json::Tag<ListReplayDaysOutput>) {
  static const json::Record r =
      json::record<ListReplayDaysOutput>("ListReplayDaysOutput", "`market.list_replay_days` output.")
          .field("contracts", &ListReplayDaysOutput::contracts, "Every contract with saved days.");
  return r;
}

const json::Record& json_decl(json::Tag<ReplaysOutput>) {
  static const json::Record r = json::record<ReplaysOutput>("ReplaysOutput", "`market.get_replays` output.")
                                    .field("replays", &ReplaysOutput::replays, "The open replays.");
  return r;
}

const json::Record& json_decl(json::Tag<CloseReplayOutput>) {
  static const json::Record r = json::record<CloseReplayOutput>("CloseReplayOutput", "`market.close_replay` output.")
                                    .field("closed", &CloseReplayOutput::closed, "The replay was open and is now closed.");
  return r;
}

}  // namespace corvane::market
