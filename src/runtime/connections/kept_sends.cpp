/*
 * Keeps unconfirmed Rithmic sends in the store so that they still count after a restart. A keeper
 * object writes each send as a row, and a separate read turns the rows that still count back into
 * sends. Both compute the same time cutoff from the clock and run their store work on the blocking
 * pool. A store failure is logged and not passed to the caller.
 */
#include "runtime/connections/kept_sends.hpp"

#include "runtime/logging/logging.hpp"
#include "store/unconfirmed_sends_repo.hpp"

namespace corvane::runtime::connections {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTarget = "corvane_rithmic::broker";

// The first instant that still counts at `now`.
std::int64_t counts_from(core::Timestamp now) {
  // With now at 1000 ns and a window of 300 ns, the result would be 700.
  return now.ns - std::chrono::nanoseconds(rithmic::kUnconfirmedWindow).count();
}

store::UnconfirmedSendRow row_of(const rithmic::KeptSend& kept) {
  store::UnconfirmedSendRow row;
  row.connection = kept.connection;
  row.account_id = kept.account;
  row.reference = kept.send.reference;
  row.label = kept.send.label;
  // An intent that does not split into parts leaves instrument, side and quantity empty; the rest
  // of the row is still kept.
  if (auto parts = rithmic::intent_parts(kept.send.intent)) {
    row.instrument = std::move(parts->instrument);
    row.side = std::move(parts->side);
    row.qty = std::move(parts->qty);
  }
  row.sent_at = kept.send.at.ns;
  return row;
}

rithmic::KeptSend kept_of(store::UnconfirmedSendRow row) {
  rithmic::KeptSend kept;
  kept.connection = std::move(row.connection);
  kept.account = std::move(row.account_id);
  kept.send.reference = std::move(row.reference);
  kept.send.label = std::move(row.label);
  kept.send.at = core::Timestamp{row.sent_at};
  // The intent text is rebuilt only when all three parts are there; otherwise it keeps its
  // default.
  if (row.instrument && row.side && row.qty)
    kept.send.intent = rithmic::intent_text({std::move(*row.instrument), std::move(*row.side), std::move(*row.qty)});
  return kept;
}

class StoreSendKeeper final : public rithmic::SendKeeper {
 public:
  StoreSendKeeper(store::Store db, async::BlockingPool& blocking, std::shared_ptr<async::Clock> clock)
      : db_(std::move(db)), blocking_(&blocking), clock_(std::move(clock)) {}

  asio::awaitable<void> keep(rithmic::KeptSend send) override {
    // The job owns a copy of the store handle and a finished row, so it uses nothing of this
    // object while it runs on the pool.
    auto work = [db = db_, row = row_of(send), from = counts_from(clock_->utc_now())] {
      return store::UnconfirmedSendsRepo(db).keep(row, from);
    };
    auto kept = co_await async::spawn_blocking(*blocking_, std::move(work));
    if (!kept)
      log(kTarget)->warn("rithmic unconfirmed send not kept; it counts for this run only provider={} error={}",
                         send.connection, kept.error().to_string());
  }

 private:
  store::Store db_;
  // Not owned: the pool must outlive the keeper.
  async::BlockingPool* blocking_;
  std::shared_ptr<async::Clock> clock_;
};

}  // namespace

std::shared_ptr<rithmic::SendKeeper> store_send_keeper(store::Store db, async::BlockingPool& blocking,
                                                       std::shared_ptr<async::Clock> clock) {
  return std::make_shared<StoreSendKeeper>(std::move(db), blocking, std::move(clock));
}

asio::awaitable<std::vector<rithmic::KeptSend>> counting_sends(store::Store db, async::BlockingPool& blocking,
                                                               std::shared_ptr<async::Clock> clock) {
  auto work = [db = std::move(db), from = counts_from(clock->utc_now())] {
    return store::UnconfirmedSendsRepo(db).counting(from);
  };
  auto rows = co_await async::spawn_blocking(blocking, std::move(work));
  std::vector<rithmic::KeptSend> out;
  // A failed read gives an empty list, the same as having no sends, and only the warning tells
  // them apart.
  if (!rows) {
    log(kTarget)->warn("rithmic unconfirmed sends not read error={}", rows.error().to_string());
    co_return out;
  }
  out.reserve(rows->size());
  for (auto& row : *rows) out.push_back(kept_of(std::move(row)));
  if (!out.empty()) log(kTarget)->info("rithmic unconfirmed sends kept from before the start count={}", out.size());
  co_return out;
}

}  // namespace corvane::runtime::connections
