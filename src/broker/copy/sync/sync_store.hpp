#pragma once
// CopySync: the memory behind the copy groups' sync records, kept for this run only.
// For each (group, follower) it keeps since when the follower has differed from its
// leader and the last copied action with its outcome; for each group what copying did
// recently (newest first, at most 20); and a cache of the followers' contracts for the
// leaders' contracts. It decides a follower's state from one comparison: in sync,
// settling for the first 3 s of a difference (on the monotonic clock), out of sync from
// then on, unknown when positions could not be read. It also holds the updates channel of
// `copy.sync` (64 updates; only the sending side is kept), the one-permit wake-up of the
// sync task, and the last published groups, so an unchanged answer is sent once.
//
// Threading: any task may call any member. Each table has its own mutex, held for one
// lookup or update and never two at once; nothing waits or does I/O under a lock, and
// callers get copies.
#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "async/broadcast.hpp"
#include "async/clock.hpp"
#include "async/watch.hpp"
#include "broker/copy/model.hpp"
#include "broker/copy/sync/name_index.hpp"
#include "broker/copy/sync/records.hpp"

namespace corvane::broker::copy::sync {

// What the updates channel carries: cheap to copy into every receiver's slot.
using UpdatePtr = std::shared_ptr<const CopySyncUpdate>;

// Comparing one follower with its leader: its holdings, or why they are unknown.
using FollowerComparison = std::expected<std::vector<CopyHolding>, std::string>;

// What one comparison comes to (the since entry kept or cleared on the way).
struct Settled {
  SyncState state = SyncState::unknown;
  std::optional<std::string> why;
  std::vector<CopyHolding> holdings;
  std::optional<core::Timestamp> since;
  friend bool operator==(const Settled&, const Settled&) = default;
};

// The key of the contract cache: the follower, the leader's contract, its micro flag.
struct ContractKey {
  core::AccountId follower;
  std::string leader_instrument;
  bool micro = false;
  friend auto operator<=>(const ContractKey&, const ContractKey&) = default;
};
// The same key over texts the caller holds: a look-up makes no copy.
struct ContractKeyView {
  std::string_view follower;
  std::string_view leader_instrument;
  bool micro = false;
};

// The mismatch words of one holding ("holds Long 3 MNQZ6, should hold Long 2"); the
// leader-flat flag chooses "the leader is flat" over "should hold none".
std::string mismatch_text(const CopyHolding& holding, bool leader_flat);
// The mismatch words of a follower's copies left working with no leader order
// ("works Buy 2 NQZ6 limit 20990 with no leader order"), joined by "; "; empty for none.
std::string orphan_text(const std::vector<core::Order>& orphans);

// The activity's detail of a report: "{account} skipped: {text}" or "{account}: {text}"
// for each skipped or unanswered follower, joined by ". " with a final "."; none when
// every follower copied or had nothing to copy. Trailing "." of a text are dropped.
std::optional<std::string> report_detail(const CopyReport& report);

class CopySync {
 public:
  static constexpr std::size_t kUpdatesCapacity = 64;
  static constexpr std::size_t kRecentKept = 20;
  static constexpr std::size_t kContractCacheMax = 4095;
  static constexpr auto kSettling = std::chrono::seconds(3);

  CopySync();
  CopySync(const CopySync&) = delete;
  CopySync& operator=(const CopySync&) = delete;

  // A new receiver of the updates channel.
  async::Receiver<UpdatePtr> subscribe() const { return updates_.subscribe(); }
  // The sync task's wake-up: a receiver that has seen every wake-up so far.
  async::WatchReceiver<std::uint64_t> wakes() const { return wake_.subscribe(); }
  // Asks the sync task for a check (its clock, group changes and broker events do).
  void wake() { wake_.modify([](std::uint64_t& n) { ++n; }); }

  // The state of one follower from one comparison at (`now`, `at`).
  Settled settle(const std::string& group_id, const core::AccountId& follower, FollowerComparison comparison,
                 async::MonoTime now, core::Timestamp at);
  // The same with the wall time read from `wall` only when the follower starts to differ,
  // which is seldom; its `since` is then the time of that reading.
  Settled settle(const std::string& group_id, const core::AccountId& follower, FollowerComparison comparison,
                 async::MonoTime now, const async::Clock& wall);
  // The same written straight into the follower's record (its state, why, holdings and
  // since), without a Settled on the way: what a check does for every follower.
  // `differs`, when not empty, is one more mismatch of a known comparison beside its
  // holdings' (copies left working with no leader order), at the end of `why`.
  void settle_into(const std::string& group_id, const core::AccountId& follower, FollowerComparison&& comparison,
                   async::MonoTime now, const async::Clock& wall, CopyFollowerSync& out,
                   std::string_view differs = {});
  std::optional<CopyLast> last(const std::string& group_id, const core::AccountId& follower) const;
  std::vector<CopyActivity> recent(const std::string& group_id) const;

  // One copied action (`what`: its words) of the report's group: each follower's last
  // action, one activity at the front of the group's list, then the wake-up.
  void record_report(std::string_view what, const CopyReport& report, core::Timestamp at);
  // Forgets the followers and groups that are no longer among `groups`.
  void retain(const std::vector<CopyGroup>& groups);

  std::optional<std::string> cached_contract(const ContractKey& key) const;
  std::optional<std::string> cached_contract(ContractKeyView key) const;
  // Empties the whole cache first when it already holds more than kContractCacheMax.
  void remember_contract(ContractKey key, std::string contract);
  std::size_t cached_contracts() const;

  // The name index of `accounts`: the kept one when the listing is the same as the last
  // check's, else a new one, kept for the next check.
  std::shared_ptr<const NameIndex> names(const std::vector<core::TradingAccount>& accounts);

  // Sends the update unless its groups equal the last published ones (`checkedAt` plays
  // no part); true when it was sent. A send without a subscriber is dropped quietly.
  bool publish(CopySyncUpdate update) { return offer(update); }
  // The same, taking the update only when it is sent: one not sent is left as it was,
  // for the next check to be written over (see sync_groups).
  bool offer(CopySyncUpdate& update);

 private:
  using PairKey = std::pair<std::string, std::string>;  // group id, follower account id
  struct PairHash {
    std::size_t operator()(const PairKey& k) const noexcept {
      const std::size_t a = std::hash<std::string>{}(k.first);
      return a ^ (std::hash<std::string>{}(k.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
  };
  struct Since {
    async::MonoTime instant;
    core::Timestamp at;
  };
  // `out`: a Settled or a CopyFollowerSync, whose four fields it sets.
  template <class WallNow, class Out>
  void settle_at(const std::string& group_id, const core::AccountId& follower, FollowerComparison& comparison,
                 async::MonoTime now, const WallNow& wall_now, Out& out, std::string_view differs = {});

  async::Sender<UpdatePtr> updates_;
  async::WatchSender<std::uint64_t> wake_{0};

  // Most checks find both tables empty (nothing differs, nothing copied yet): the flags,
  // written under the table's mutex, let them pass without taking it.
  mutable std::mutex since_mutex_;
  std::unordered_map<PairKey, Since, PairHash> since_;
  std::atomic<bool> any_since_{false};
  mutable std::mutex last_mutex_;
  std::unordered_map<PairKey, CopyLast, PairHash> last_;
  std::atomic<bool> any_last_{false};
  mutable std::mutex recent_mutex_;
  std::unordered_map<std::string, std::deque<CopyActivity>> recent_;
  mutable std::mutex contracts_mutex_;
  // Ordered by follower text, leader contract, micro flag; a view finds a key as is.
  struct ContractLess {
    using is_transparent = void;
    static ContractKeyView view(const ContractKey& k) { return {k.follower.text(), k.leader_instrument, k.micro}; }
    static ContractKeyView view(ContractKeyView k) { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      const auto x = view(a), y = view(b);
      return std::tie(x.follower, x.leader_instrument, x.micro) < std::tie(y.follower, y.leader_instrument, y.micro);
    }
  };
  std::map<ContractKey, std::string, ContractLess> contracts_;
  std::mutex names_mutex_;
  std::shared_ptr<const NameIndex> names_;
  std::mutex published_mutex_;
  UpdatePtr published_;  // the last update sent; only its groups are compared
};

}  // namespace corvane::broker::copy::sync
