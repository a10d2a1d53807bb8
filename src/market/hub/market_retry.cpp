/*
 * Asks market connections for contract specs and past trades, and asks again when the answer is
 * unavailable. The two entry points that ride out a logout wrap their request in a callable and
 * hand it to retry_unavailable, which runs it afresh for each try and waits in wait_for_login
 * while the connection is logged out. fetch_older_trades has its own shorter loop inside that one.
 * The router and clock are held by reference throughout, so both must outlive the coroutines.
 */
#include "market/hub/market_retry.hpp"

#include <algorithm>

#include <boost/asio/deferred.hpp>
#include <spdlog/spdlog.h>

#include "async/deadline.hpp"

namespace corvane::market {

// There is no overall time limit: it loops until the login shows. The coroutine keeps only a view
// of the instrument, so the caller must keep the text alive until it completes.
boost::asio::awaitable<void> wait_for_login(MarketRouter& router, std::string_view instrument, async::Clock& clock) {
  // Taken before the first login check, so that a change between the check and the wait is not
  // missed.
  auto changes = router.changes();
  while (!router.is_logged_in(instrument)) {
    // The result is ignored because a change and a timeout both lead back to the login check.
    co_await async::before_deadline(clock, clock.now() + kLoginPollPeriod,
                                    changes.async_wait_changed(boost::asio::deferred));
    changes.get_and_update();
  }
}

boost::asio::awaitable<MarketResult<core::ContractSpec>> contract_with_retries(MarketRouter& router,
                                                                               std::string instrument,
                                                                               async::Clock& clock) {
  std::function<boost::asio::awaitable<MarketResult<core::ContractSpec>>()> call = [&router, instrument] {
    return router.contract_spec(instrument);
  };
  co_return co_await retry_unavailable<core::ContractSpec>(router, instrument, clock, std::move(call));
}

namespace detail {
void log_waiting_for_login(std::string_view instrument, const MarketError& error) {
  spdlog::debug("corvane_market::hub: waiting for the connection to log in id={} why={}", instrument, error.text);
}
void log_asking_again(std::string_view instrument, const MarketError& error) {
  spdlog::debug("corvane_market::hub: asking again shortly id={} why={}", instrument, error.text);
}
}  // namespace detail

namespace {
constexpr core::Backoff kConnectionPrintsBackoff{std::chrono::seconds(2), std::chrono::seconds(8), 0.0};
}  // namespace

boost::asio::awaitable<MarketResult<std::vector<core::Print>>> fetch_older_trades(MarketRouter& router,
                                                                                  std::string instrument,
                                                                                  std::int64_t from, std::int64_t to,
                                                                                  async::Clock& clock) {
  // Later attempts stay with this connection even if routing changes; only a new call picks again.
  auto picked = router.provider_for(instrument);
  if (!picked) co_return std::unexpected(std::move(picked.error()));
  const ProviderPtr connection = std::move(*picked);
  const std::string id(connection->id());
  for (std::uint32_t attempt = 1;; ++attempt) {
    // Ended with the attempt, also when the task is dropped during it.
    std::optional<DownloadPaceGuard> download(router.download_pace().begin(id, clock));
    auto answer = co_await connection->history_prints(instrument, from, to, std::nullopt);
    if (answer) download->set_prints(answer->size());
    // Ends the metering before the sort and the pause, so neither counts as download time.
    download.reset();
    if (answer) {
      std::stable_sort(answer->begin(), answer->end(),
                       [](const core::Print& a, const core::Print& b) { return a.time < b.time; });
      co_return answer;
    }
    // The fourth failure returns without a pause, so four requests have at most three pauses, 14 s
    // in all.
    if (answer.error().kind != MarketError::Kind::unavailable || attempt >= 4) co_return answer;
    co_await clock.sleep_for(core::backoff_delay(kConnectionPrintsBackoff, attempt));
  }
}

boost::asio::awaitable<MarketResult<std::vector<core::Print>>> fetch_with_login_wait(MarketRouter& router,
                                                                                     std::string instrument,
                                                                                     std::int64_t from,
                                                                                     std::int64_t to,
                                                                                     async::Clock& clock) {
  std::function<boost::asio::awaitable<MarketResult<std::vector<core::Print>>>()> call = [&router, &clock, instrument,
                                                                                         from, to] {
    return fetch_older_trades(router, instrument, from, to, clock);
  };
  // The two loops multiply: while logged in, five calls of up to four requests each make at most
  // 20.
  co_return co_await retry_unavailable<std::vector<core::Print>>(router, instrument, clock, std::move(call));
}

}  // namespace corvane::market
