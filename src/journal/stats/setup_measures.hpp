#pragma once
// The trader's vocabulary measured over the journal's trades: each setup with its closed
// trades' bucket and how often each of its rules was followed, each tag with its uses and
// closed net, and the rule compliance of a filter's trades. Pure functions over values
// the caller holds (and holds the lock for); safe from any thread.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "journal/model/calendar.hpp"
#include "journal/model/days.hpp"
#include "journal/model/trade.hpp"
#include "journal/repo/journal_repo.hpp"
#include "journal/trades/selections.hpp"

namespace corvane::journal {

// Each setup, in the order given, with `stats` over its trades (the bucket counts closed
// ones) and per rule the closed trades of the setup ticked as having followed it, over its
// closed trades: `followed` never exceeds `trades`.
std::vector<Setup> measure_setups(const std::vector<StoredSetup>& setups, const std::vector<JournalTrade>& trades,
                                  const RuleTicks& ticks);

// A setup as answered by its save: its fields, `stats` as given and no adherence.
Setup setup_of(const StoredSetup& stored, Bucket stats);

// How many trades carry a tag and the net of its closed ones, unrounded.
struct TagUse {
  std::uint32_t uses = 0;
  double net = 0;
};
std::map<std::string, TagUse> tag_uses(const std::vector<JournalTrade>& trades);
// The stored tags in their order, with their uses and net (to cents, halves away from 0).
std::vector<Tag> tag_catalog_rows(const std::vector<Tag>& tags, const std::map<std::string, TagUse>& uses);

// Rule compliance over the trades at `positions`: closed ones whose setup exists and has
// a rule; every rule of the setup counts once per trade, a rule not ticked as followed is
// missed. Ratios to four decimals; `missed` the ten missed most (count, setup name, rule
// text).
ComplianceOutput measure_compliance(const std::vector<JournalTrade>& trades, const std::vector<std::size_t>& positions,
                                    const std::vector<StoredSetup>& setups, const RuleTicks& ticks);

}  // namespace corvane::journal
