/*
 * Joins stored setups, tags and rule ticks to the journal's trades by id and returns freshly built
 * rows, changing none of its inputs. Setups are measured by collecting each one's trades, tags in
 * two steps (totals by tag id, then laid over the stored tags), and compliance in one pass that
 * looks up each trade's setup and tests every rule of it. Only closed trades bear on adherence,
 * compliance and a tag's net, while a tag's uses include open trades too. No state is kept between
 * calls.
 */
#include "journal/stats/setup_measures.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvane::journal {

namespace {

double round_to(double x, double scale) { return std::round(x * scale) / scale; }

// A fraction from 0 to 1, not a percentage: 2 of 3 gives 0.6667. Nothing checked gives no value
// rather than 0, which would read as every rule broken.
std::optional<double> ratio(std::uint32_t followed, std::uint32_t checked) {
  if (checked == 0) return std::nullopt;
  return round_to(static_cast<double>(followed) / static_cast<double>(checked), 10000.0);
}

// A trade without ticks, a rule without an entry and an entry stored as false all count as not
// followed.
bool ticked(const RuleTicks& ticks, const std::string& trade_id, const std::string& rule_id) {
  const auto trade = ticks.find(trade_id);
  if (trade == ticks.end()) return false;
  const auto tick = trade->second.find(rule_id);
  return tick != trade->second.end() && tick->second;
}

}  // namespace

Setup setup_of(const StoredSetup& stored, Bucket stats) {
  Setup s;
  s.id = stored.id;
  s.name = stored.body.name;
  s.description = stored.body.description;
  s.color = stored.body.color;
  s.entry_criteria = stored.body.entry_criteria;
  s.exit_rules = stored.body.exit_rules;
  s.rules = stored.body.rules;
  s.active = stored.body.active;
  s.study_id = stored.body.study_id;
  s.created_at = stored.created_at;
  s.stats = std::move(stats);
  return s;
}

std::vector<Setup> measure_setups(const std::vector<StoredSetup>& setups, const std::vector<JournalTrade>& trades,
                                  const RuleTicks& ticks) {
  std::vector<Setup> out;
  out.reserve(setups.size());
  for (const StoredSetup& stored : setups) {
    // Pointers into `trades`, which must not be resized while they are in use. Every setup scans
    // the whole list, so the cost is setups times trades.
    TradeRefs own;
    for (const JournalTrade& t : trades)
      if (t.setup_id && *t.setup_id == stored.id) own.push_back(&t);
    TradeRefs closed;
    for (const JournalTrade* t : own)
      if (t->status == TradeStatus::closed) closed.push_back(t);
    Setup s = setup_of(stored, Bucket::from_trades(stored.id, stored.body.name, own));
    // Counted over the closed trades only, like `trades`, so a ticked open trade cannot
    // make `followed` exceed it.
    s.adherence = rule_adherence(stored.body.rules, closed, static_cast<std::uint32_t>(closed.size()), ticks);
    out.push_back(std::move(s));
  }
  return out;
}

std::map<std::string, TagUse> tag_uses(const std::vector<JournalTrade>& trades) {
  std::map<std::string, TagUse> out;
  for (const JournalTrade& t : trades) {
    for (const TagRef& tag : t.tags) {
      // The first use of a tag creates its entry at zero. A trade with several tags adds its full
      // net to each, so the nets of different tags overlap and do not sum to the journal's net.
      TagUse& use = out[tag.id];
      ++use.uses;
      if (t.status == TradeStatus::closed) use.net += t.net_pnl;
    }
  }
  return out;
}

// The stored tags decide the rows: a tag no trade uses stays at 0, and totals for an id not among
// them are dropped.
std::vector<Tag> tag_catalog_rows(const std::vector<Tag>& tags, const std::map<std::string, TagUse>& uses) {
  std::vector<Tag> out;
  out.reserve(tags.size());
  for (const Tag& stored : tags) {
    Tag row{stored.id, stored.name, stored.color, stored.group, 0, 0};
    if (const auto use = uses.find(stored.id); use != uses.end()) {
      row.uses = use->second.uses;
      row.net = round_to(use->second.net, 100.0);
    }
    out.push_back(std::move(row));
  }
  return out;
}

// Ratios are taken over rule checks, not averaged per trade: a trade following all 4 of its rules
// and another missing its single rule give 4 / 5 = 0.8 overall.
ComplianceOutput measure_compliance(const std::vector<JournalTrade>& trades, const std::vector<std::size_t>& positions,
                                    const std::vector<StoredSetup>& setups, const RuleTicks& ticks) {
  struct Count {
    std::uint32_t followed = 0;
    std::uint32_t checked = 0;
  };
  Count overall;
  std::map<std::string, Count> by_category;
  std::map<std::string, MissedRule> missed;  // by rule id
  ComplianceOutput out;
  for (std::size_t i : positions) {
    // Each position must be a valid index into `trades`, as the access is unchecked.
    const JournalTrade& t = trades[i];
    if (t.status != TradeStatus::closed || !t.setup_id) continue;
    const auto setup = std::find_if(setups.begin(), setups.end(),
                                    [&](const StoredSetup& s) { return s.id == *t.setup_id; });
    // Skipped before the count below, so `trades_with_setups` holds only trades that had at least
    // one rule to check.
    if (setup == setups.end() || setup->body.rules.empty()) continue;
    ++out.trades_with_setups;
    for (const SetupRule& rule : setup->body.rules) {
      const bool followed = ticked(ticks, t.id, rule.id);
      Count& category = by_category[rule.category];
      ++overall.checked;
      ++category.checked;
      if (followed) {
        ++overall.followed;
        ++category.followed;
        continue;
      }
      auto [entry, added] = missed.try_emplace(rule.id);
      // The texts are filled in on a rule's first miss, with the count at 0 so the increment below
      // covers first and later misses alike.
      if (added) entry->second = {rule.id, rule.text, rule.category, setup->id, setup->body.name, 0};
      ++entry->second.count;
    }
  }
  out.overall = ratio(overall.followed, overall.checked);
  // A category no checked rule belongs to has no value. A rule in a category other than the four
  // asked for here still counts in `overall`.
  const auto of = [&](const char* name) {
    const auto c = by_category.find(name);
    return c == by_category.end() ? std::nullopt : ratio(c->second.followed, c->second.checked);
  };
  out.by_category = {of("entry"), of("exit"), of("risk"), of("management")};
  // The map hands the rules over in id order, and the stable sort keeps that order for rules equal
  // in count, setup name and text, so the result is repeatable.
  for (auto& [id, rule] : missed) out.missed.push_back(std::move(rule));
  std::stable_sort(out.missed.begin(), out.missed.end(), [](const MissedRule& a, const MissedRule& b) {
    if (a.count != b.count) return a.count > b.count;
    if (a.setup_name != b.setup_name) return a.setup_name < b.setup_name;
    return a.rule_name < b.rule_name;
  });
  // Cut only after sorting, so the ten kept are those missed most.
  if (out.missed.size() > 10) out.missed.resize(10);
  return out;
}

}  // namespace corvane::journal
