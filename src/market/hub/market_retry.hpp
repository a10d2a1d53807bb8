#pragma once
// How hub tasks ask a connection again: a market call that fails as unavailable waits
// for the serving connection's login while it is logged out, and is tried at most four
// more times while it is logged in, after pauses of 1, 2, 4 and 8 s. Any other error is
// the answer at once.
//
// Threading: coroutines run inside the calling task; they hold no hub lock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "core/clock.hpp"
#include "market/market_router.hpp"

namespace corvane::market {

inline constexpr std::uint32_t kMarketRetryLimit = 4;
inline constexpr core::Backoff kMarketRetryBackoff{std::chrono::seconds(1), std::chrono::seconds(8), 0.0};
inline constexpr std::chrono::milliseconds kLoginPollPeriod{500};

// Completes once the connection serving the instrument says it is logged in: checked
// at every change of the router and at least every 500 ms.
boost::asio::awaitable<void> wait_for_login(MarketRouter& router, std::string_view instrument, async::Clock& clock);

// Runs `call` under the rule above; answers its value or its last error.
template <class T>
boost::asio::awaitable<MarketResult<T>> retry_unavailable(MarketRouter& router, std::string instrument,
                                                          async::Clock& clock,
                                                          std::function<boost::asio::awaitable<MarketResult<T>>()> call);

boost::asio::awaitable<MarketResult<core::ContractSpec>> contract_with_retries(MarketRouter& router,
                                                                               std::string instrument,
                                                                               async::Clock& clock);

// The prints of [from, to) from the connection serving the instrument, in time
// order (equal times in the connection's order). The connection is picked once; a
// routing error is the answer at once. Every attempt is metered in the router's
// DownloadPace; unavailable is asked again after 2, 4 and 8 s, any other error is
// the answer at once. Each connection answers through history_prints: its tick
// replay (Rithmic) or the prints it keeps (the replay connection).
boost::asio::awaitable<MarketResult<std::vector<core::Print>>> fetch_older_trades(MarketRouter& router,
                                                                                  std::string instrument,
                                                                                  std::int64_t from, std::int64_t to,
                                                                                  async::Clock& clock);

// fetch_older_trades riding out a connection that is not logged in: unavailable
// while logged out waits for the log-in and asks again without counting an attempt;
// while logged in it is asked at most four more times, after 1, 2, 4 and 8 s.
boost::asio::awaitable<MarketResult<std::vector<core::Print>>> fetch_with_login_wait(MarketRouter& router,
                                                                                     std::string instrument,
                                                                                     std::int64_t from,
                                                                                     std::int64_t to,
                                                                                     async::Clock& clock);

namespace detail {
void log_waiting_for_login(std::string_view instrument, const MarketError& error);
void log_asking_again(std::string_view instrument, const MarketError& error);
}  // namespace detail

template <class T>
boost::asio::awaitable<MarketResult<T>> retry_unavailable(MarketRouter& router, std::string instrument,
                                                          async::Clock& clock,
                                                          std::function<boost::asio::awaitable<MarketResult<T>>()> call) {
  std::uint32_t attempt = 0;
  for (;;) {
    auto answer = co_await call();
    if (answer || answer.error().kind != MarketError::Kind::unavailable) co_return answer;
    if (!router.is_logged_in(instrument)) {
      detail::log_waiting_for_login(instrument, answer.error());
      co_await wait_for_login(router, instrument, clock);
      continue;
    }
    if (attempt >= kMarketRetryLimit) co_return answer;
    ++attempt;
    detail::log_asking_again(instrument, answer.error());
    co_await clock.sleep_for(core::backoff_delay(kMarketRetryBackoff, attempt));
  }
}

}  // namespace corvane::market
