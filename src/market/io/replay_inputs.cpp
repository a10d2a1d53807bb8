#include "market/io/replay_inputs.hpp"

#include "core/instrument.hpp"
#include "core/value_codecs.hpp"

namespace corvane::market {

namespace json = core::json;

namespace {
constexpr const char* kReplayId = "The replay's instrument id (`NQZ6-R1.CME`).";
}

const json::Record& json_decl(json::Tag<ListReplayDaysInput>) {
  static const json::Record r =
      json::record<ListReplayDaysInput>("ListReplayDaysInput", "`market.list_replay_days` input.")
          .field("instrument", &ListReplayDaysInput::instrument,
                 "Only this contract: a saved contract's id (`NQZ6.CME`) or symbol (`NQZ6`).")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<OpenReplayInput>) {
  static const json::Record r =
      json::record<OpenReplayInput>("OpenReplayInput", "`market.open_replay` input.")
          .field("instrument", &OpenReplayInput::instrument,
                 "The saved contract (`NQZ6.CME`, or its symbol), as `market.list_replay_days` lists it.")
          .field("source", &OpenReplayInput::source, "The connection that saved it, when more than one did.")
          .defaulted()
          .field("tradeDate", &OpenReplayInput::trade_date, "The trade date to play (YYYY-MM-DD).")
          .field("at", &OpenReplayInput::at,
                 "Where the clock starts (RFC 3339). Default: the cash open, or the first saved print.")
          .defaulted()
          .field("speed", &OpenReplayInput::speed, "Seconds of the day per second, 1 to 600 (default 1).")
          .defaulted()
          .minimum(1)
          .maximum(600)
          .field("playing", &OpenReplayInput::playing, "Start playing at once (default true).")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ControlReplayInput>) {
  static const json::Record r =
      json::record<ControlReplayInput>("ControlReplayInput", "`market.control_replay` input.")
          .field("instrument", &ControlReplayInput::instrument, kReplayId)
          .min_length(1)
          .max_length(core::InstrumentId::kMaxBytes)
          .field("playing", &ControlReplayInput::playing, "Play (true) or pause (false).")
          .defaulted()
          .field("speed", &ControlReplayInput::speed, "Seconds of the day per second, 1 to 600.")
          .defaulted()
          .minimum(1)
          .maximum(600)
          .field("at", &ControlReplayInput::at,
                 "Jump the clock to this time of the saved day (RFC 3339). The replay continues under a\n"
                 "new instrument id, which the output names; the old id closes.")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<GetReplaysInput>) {
  static const json::Record r = json::record<GetReplaysInput>("GetReplaysInput", "`market.get_replays` input.")
                                    .field("instrument", &GetReplaysInput::instrument, "Only this replay (`NQZ6-R1.CME`).")
                                    .defaulted()
                                    .min_length(1)
                                    .max_length(core::InstrumentId::kMaxBytes)
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<CloseReplayInput>) {
  static const json::Record r = json::record<CloseReplayInput>("CloseReplayInput", "`market.close_replay` input.")
                                    .field("instrument", &CloseReplayInput::instrument, kReplayId)
                                    .min_length(1)
                                    .max_length(core::InstrumentId::kMaxBytes)
                                    .refuse_unknown();
  return r;
}

}  // namespace corvane::market
