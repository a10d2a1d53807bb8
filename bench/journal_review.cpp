// The trader's review beside the least work it stands on, over 20,000 closed trades on 200
// keys with 20 tags on half of them and 5 setups of 4 rules on a fifth (ticks kept):
// `journal.get_catalog` (accounts, symbols, tag uses, setups measured with adherence, the
// store reads) against one pass over the same trades counting per account and tag; and
// one `journal.update_trade` (meta stored, the list rebuilt) against dropping and
// rebuilding the list alone.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "journal_fills.hpp"
#include "journal/repo/journal_repo.hpp"
#include "journal/service/journal_service.hpp"
#include "store/store.hpp"

namespace bench {

namespace journal = corvane::journal;
namespace core = corvane::core;
namespace store = corvane::store;
namespace json = corvane::core::json;

std::vector<journal::JournalFill> fills(int n, int keys) { return journal_fills(n, keys); }

// Declares the store ahead of the service opened on it, so the service member is released first
// when the fixture is destroyed.
struct ReviewFixture {
  store::Store db = store::Store::open_temp().value();
  std::shared_ptr<journal::JournalService> service;
  std::vector<std::string> trade_ids;

  ReviewFixture() {
    const journal::JournalRepo repo(db);
    const auto all = fills(40'000, 200);
    // Stores the fills in batches of 10,000. The end iterator is at + 10,000 with no clamp, so the
    // total must stay a multiple of 10,000, as 40,000 is.
    for (std::size_t at = 0; at < all.size(); at += 10'000)
      (void)repo.insert_fills(std::vector<journal::JournalFill>(all.begin() + at, all.begin() + at + 10'000));
    std::vector<std::string> tags;
    for (int i = 0; i < 20; ++i) {
      journal::Tag t{"tag-" + std::to_string(i), "Tag " + std::to_string(i), "#7f9fbf", i < 10 ? "Mistake" : "", 0, 0};
      (void)repo.save_tag(t);
      tags.push_back(t.id);
    }
    std::vector<std::string> setups;
    for (int i = 0; i < 5; ++i) {
      journal::SetupBody body;
      body.name = "Setup " + std::to_string(i);
      for (int r = 0; r < 4; ++r)
        body.rules.push_back({"rule-" + std::to_string(i) + "-" + std::to_string(r), "Rule", "entry"});
      setups.push_back("setup-" + std::to_string(i));
      (void)repo.save_setup(setups.back(), body);
    }
    // This first service serves to learn the trade ids, which exist once the fills have been made
    // into trades. Tags, setups and checks can then be stored against those ids.
    auto opened = journal::JournalService::open(journal::JournalService::Parts{db}).value();
    for (const auto& t : *opened->journal_trades()) trade_ids.push_back(t.id);
    for (std::size_t i = 0; i < trade_ids.size(); ++i) {
      const std::string& id = trade_ids[i];
      if (i % 2 == 0) {
        // Two picks for each even i: i = 6 gives tag-6 and tag-3. When i is a multiple of 40 both
        // picks are tag-0.
        const std::vector<std::string> own{tags[i % 20], tags[(i / 2) % 20]};
        (void)repo.set_trade_tags(id, own);
      }
      if (i % 5 == 0) {
        journal::TradeMeta meta;
        // Setups rotate over every fifth trade: i = 5 gets setup-1, i = 30 again setup-1. The rule
        // id checked below must be spelled as in the setup's body; one of its four rules gets a
        // stored check.
        meta.setup_id = setups[(i / 5) % 5];
        (void)repo.save_trade_meta(id, meta);
        (void)repo.set_rule_check(id, "rule-" + std::to_string((i / 5) % 5) + "-0", true);
      }
    }
    // Opened anew after the tags, metas and checks were written straight through the repo, so the
    // measured service starts from what is stored.
    service = journal::JournalService::open(journal::JournalService::Parts{db}).value();
    // Called for its effect: the list is built here, before a benchmark starts its clock.
    service->journal_trades();
  }
};

// One fixture serves all four benchmarks, so ratings written by the update benchmark stay in the
// store for whichever runs later.
ReviewFixture& fixture() {
  static ReviewFixture f;
  return f;
}

void BM_CatalogOfTwentyThousandTrades(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto catalog = f.service->catalog();
    benchmark::DoNotOptimize(catalog);
  }
}
BENCHMARK(BM_CatalogOfTwentyThousandTrades)->Unit(benchmark::kMillisecond);

void BM_CatalogBaselineOnePassOfCounts(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    const auto trades = f.service->journal_trades();
    std::map<std::string, std::uint32_t, std::less<>> accounts;
    std::map<std::string, double, std::less<>> tags;
    for (const auto& t : *trades) {
      ++accounts[t.account_id];
      // Sums net per tag, so a trade with two tags adds its net to both entries.
      for (const auto& tag : t.tags) tags[tag.id] += t.net_pnl;
    }
    benchmark::DoNotOptimize(accounts);
    benchmark::DoNotOptimize(tags);
  }
}
BENCHMARK(BM_CatalogBaselineOnePassOfCounts)->Unit(benchmark::kMillisecond);

void BM_UpdateTradeOfTwentyThousand(benchmark::State& state) {
  auto& f = fixture();
  journal::UpdateTradeInput in;
  // Index 7 is odd and no multiple of 5, so the fixture gave this trade neither tags nor a setup.
  in.id = f.trade_ids[7];
  std::uint8_t rating = 1;
  for (auto _ : state) {
    in.rating = json::Change<std::uint8_t>::set(rating);
    // Cycles 1, 2, 3, 4, 5, 1, so successive updates in a run send a different rating.
    rating = static_cast<std::uint8_t>(rating % 5 + 1);
    auto trade = f.service->update_trade(in);
    benchmark::DoNotOptimize(trade);
  }
}
BENCHMARK(BM_UpdateTradeOfTwentyThousand)->Unit(benchmark::kMillisecond);

void BM_UpdateTradeBaselineRebuildAlone(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    // Marks the list as out of date first; otherwise the next call could hand back the list
    // already built and no rebuild would be timed.
    f.service->mark_edited({});
    auto trades = f.service->journal_trades();
    benchmark::DoNotOptimize(trades);
  }
}
BENCHMARK(BM_UpdateTradeBaselineRebuildAlone)->Unit(benchmark::kMillisecond);

}  // namespace bench

BENCHMARK_MAIN();
