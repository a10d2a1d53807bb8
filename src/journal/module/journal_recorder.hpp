#pragma once
// The journal recorder: the one background task of the journal module. Every fill and
// every order change the broker router reports is kept as it happens; once a minute every
// account's fills and orders are read again to catch up what a stream cannot guarantee
// (a restart, a reconnect, a stream that fell behind); order activity is announced once a
// second at most. The first pass over an account reads all its fills, later ones the
// last 48 hours. A connection whose accounts have just logged in (a `Connected` event)
// brings the sweep forward to at once.
// Threading: one task; each branch runs to its end before the next is taken. It shares
// the service with the tools, whose lock orders their writes.
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "broker/connection.hpp"
#include "journal/service/journal_service.hpp"

namespace corvane::journal {

struct RecorderParts {
  std::shared_ptr<JournalService> service;
  std::shared_ptr<broker::BrokerConnection> broker;  // the broker router
  std::shared_ptr<async::Clock> clock;
  async::BlockingPool* blocking = nullptr;
};

inline constexpr std::chrono::seconds kNoticePeriod{1};
inline constexpr std::chrono::seconds kSweepPeriod{60};
inline constexpr std::int64_t kSweepWindowNs = 172'800'000'000'000;  // 48 hours

// Runs until the router's event stream ends.
boost::asio::awaitable<void> journal_recorder(RecorderParts parts);

}  // namespace corvane::journal
