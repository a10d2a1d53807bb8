#pragma once
// A round trip measured into the journal's JournalTrade: P&L in money rounded to cents
// (halves away from zero; net from the exact gross less fees), points and ticks, the
// plan it is measured against (the trader's levels, else the recorded initial stop, else
// the bracket that came with the entry), risk and R, the outcome against the breakeven
// band and how it ended, joined with what the trader added. Pure; safe from any thread.
// The caller holds the journal's lock over everything the context points at.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/instrument.hpp"
#include "journal/model/activity_records.hpp"
#include "journal/model/days.hpp"
#include "journal/model/trade.hpp"
#include "journal/repo/bodies.hpp"
#include "journal/trades/round_trips.hpp"

namespace corvane::journal {

// A setup as a trade names it.
struct SetupName {
  std::string_view id;
  std::string_view name;
};

struct TradeContext {
  const core::ContractSpec* spec = nullptr;        // from journal_spec_for; required
  const TradeMeta* meta = nullptr;                 // none: the trader added nothing
  const TradeActivity* activity = nullptr;         // none: no order of it is known
  double breakeven_band = 3.0;
  std::optional<SetupName> setup;                  // the meta's setup when it exists
  std::string_view account_name;                   // empty: the account id
  const std::vector<std::string>* tag_ids = nullptr;
  const std::vector<Tag>* tags = nullptr;
  std::uint32_t attachments = 0;
};

// The trade's tag ids resolved against the tags in stored order: the first tag with an
// equal id for each, ids without a tag left out, a repeated id given twice.
std::vector<TagRef> resolve_tags(const std::vector<std::string>& ids, const std::vector<Tag>& tags);

JournalTrade measure_trade(const RoundTrip& trip, const TradeContext& context);

}  // namespace corvane::journal
