/*
 * Brings one instrument's ticker-plant subscriptions in line with the plan kept by the session's
 * feeds. start_sync and start_sync_later spawn sync_instrument detached; it takes the instrument's
 * lock, reads the plan and awaits its requests one after another. Results go back into the feeds,
 * which is the state the next sync plans from. A snapshot that is refused or fails leads to
 * another sync, which has to wait until the current one releases the lock.
 */
#include "rithmic/feeds/sync.hpp"

#include <spdlog/spdlog.h>

#include "async/task.hpp"
#include "rithmic/proto/ticker.pb.h"
#include "rithmic/redaction.hpp"
#include "rithmic/session.hpp"
#include "rithmic/symbols.hpp"
#include "rithmic/wire.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
namespace rp = rprotocol;
namespace {

// The two masks, 3 and 40, share no bit, so each group is subscribed and dropped by its own
// request.
constexpr std::uint32_t kTradeAndQuoteBits = 1 | 2;
constexpr std::uint32_t kSessionPriceBits = 8 | 32;

// The first refusal among an answer's messages, in Rithmic's words.
std::optional<std::string> answer_refusal(const Answers& answers) {
  for (const auto& m : answers) {
    if (!m) continue;
    // Within one message the rq_handler codes are checked before the rp codes, and the first
    // refusal ends the search.
    for (const auto& codes : {rq_handler_rp_code(*m), rp_code(*m)})
      if (auto refusal = reply_refusal(codes)) return reply_refusal_text(*refusal);
  }
  return std::nullopt;
}

// Binds a session to the plant that was current when the sync began, so all requests of one sync
// use the same plant. Holding shared pointers keeps both alive across the awaits.
struct Request {
  std::shared_ptr<RithmicSession> session;
  std::shared_ptr<Plant> plant;

  // The whole answer, or the failure's text; a refusal in the answer is a failure too.
  asio::awaitable<std::expected<Answers, std::string>> send(RequestKind kind, int template_id,
                                                             const google::protobuf::Message& message) const {
    // The message is held by reference, so a call that passes a temporary must be awaited in the
    // same full expression; storing the awaitable for later would leave the reference dangling.
    auto answers = co_await session->request(plant, kind, template_id, message);
    if (!answers) co_return std::unexpected(answers.error().to_string());
    if (auto refusal = answer_refusal(*answers))
      co_return std::unexpected(redact_session_secrets(session->credentials(), *refusal));
    co_return std::move(*answers);
  }
};

rp::RequestMarketDataUpdate market_data_request(const std::string& symbol, const std::string& exchange, bool on,
                                                std::uint32_t bits) {
  rp::RequestMarketDataUpdate m;
  m.set_template_id(templates::kRequestMarketDataUpdate);
  m.set_symbol(symbol);
  m.set_exchange(exchange);
  m.set_request(on ? rp::RequestMarketDataUpdate::SUBSCRIBE : rp::RequestMarketDataUpdate::UNSUBSCRIBE);
  m.set_update_bits(bits);
  return m;
}

rp::RequestDepthByOrderUpdates depth_request(const std::string& symbol, const std::string& exchange, bool on) {
  rp::RequestDepthByOrderUpdates m;
  m.set_template_id(templates::kRequestDepthByOrderUpdates);
  m.set_symbol(symbol);
  m.set_exchange(exchange);
  m.set_request(on ? rp::RequestDepthByOrderUpdates::SUBSCRIBE : rp::RequestDepthByOrderUpdates::UNSUBSCRIBE);
  return m;
}

// The reference parameters live in the caller's coroutine frame, so this must be awaited directly
// and never spawned. It runs while the caller holds the instrument's sync lock.
asio::awaitable<void> request_depth_snapshot(const Request& r, const std::string& symbol, const std::string& exchange) {
  auto& feeds = r.session->feeds();
  rp::RequestDepthByOrderSnapshot m;
  m.set_template_id(templates::kRequestDepthByOrderSnapshot);
  m.set_symbol(symbol);
  m.set_exchange(exchange);
  // Goes to the session directly because send() folds refusals and failed requests into one error
  // text, while here a refusal syncs again at once and a failure may wait first.
  auto answers = co_await r.session->request(r.plant, RequestKind::depth_by_order_snapshot,
                                             templates::kRequestDepthByOrderSnapshot, m);
  if (answers) {
    if (auto refusal = answer_refusal(*answers)) {
      const std::string reason = redact_session_secrets(r.session->credentials(), *refusal);
      spdlog::warn("corvane_rithmic::feeds: rithmic depth snapshot refused; symbol={} error={}", symbol, reason);
      feeds.refuse_snapshot(symbol, exchange, fmt::format("Rithmic refused the depth snapshot: {}", reason));
      // Spawned, not awaited: sync_instrument needs the lock the caller still holds, so awaiting
      // it here would never finish.
      start_sync(r.session, symbol, exchange);
      co_return;
    }
    std::vector<const rp::ResponseDepthByOrderSnapshot*> parts;
    parts.reserve(answers->size());
    for (const auto& a : *answers) {
      const auto* part = dynamic_cast<const rp::ResponseDepthByOrderSnapshot*>(a.get());
      if (!part) continue;
      // A faulty part is recorded as a drop and skipped; the remaining parts are still applied.
      if (auto fault = check_depth_snapshot(*part)) {
        feeds.drops().drop(*fault, templates::kResponseDepthByOrderSnapshot, r.session->clock()->utc_now(), symbol);
        continue;
      }
      // These pointers refer into answers, which must outlive the apply_snapshot call.
      parts.push_back(part);
    }
    feeds.apply_snapshot(symbol, exchange, parts);
    co_return;
  }
  const std::string error = answers.error().to_string();
  // The registry decides whether to ask again: true waits kSnapshotRetryDelay before the next
  // sync, false starts it at once.
  const bool again = feeds.note_snapshot_failure(symbol, exchange, error);
  spdlog::warn("corvane_rithmic::feeds: rithmic depth snapshot failed; symbol={} error={} again={}", symbol, error,
               again);
  if (again) start_sync_later(r.session, symbol, exchange, kSnapshotRetryDelay);
  else start_sync(r.session, symbol, exchange);
}

}  // namespace

asio::awaitable<void> sync_instrument(std::shared_ptr<RithmicSession> session, std::string symbol,
                                      std::string exchange) {
  auto& feeds = session->feeds();
  auto mutex = feeds.sync_lock(symbol, exchange);
  // Held until the coroutine ends, across every await below. The plan is read only after this, so
  // it reflects what the previous sync of this instrument recorded.
  auto guard = co_await mutex->lock();

  const auto plan = feeds.plan(symbol, exchange, session->profile().linger);
  if (!plan) co_return;
  auto plant = session->ticker_plant();
  if (!plant) co_return;  // the reconnect resyncs every instrument
  const Request r{session, std::move(*plant)};

  // True only for a feed that is wanted and not yet on; a feed already on is not subscribed again.
  const bool market_data_wanted = plan->want_market_data && !plan->market_data_on;
  const bool depth_wanted = plan->want_depth && !plan->depth_on;
  // Asked before subscribing, so that the tick size is known by the time prices arrive. Without
  // one the sync still goes on, and a later sync that has something to subscribe asks again.
  if ((market_data_wanted || depth_wanted) && !feeds.tick_size(symbol, exchange)) {
    rp::RequestReferenceData m;
    m.set_template_id(templates::kRequestReferenceData);
    m.set_symbol(symbol);
    m.set_exchange(exchange);
    std::optional<core::ExactDecimal> tick;
    if (auto answers = co_await r.send(RequestKind::reference_data, templates::kRequestReferenceData, m))
      for (const auto& a : *answers)
        if (const auto* ref = dynamic_cast<const rp::ResponseReferenceData*>(a.get()))
          if ((tick = reference_tick_size(reference_data_from(*ref)))) break;
    if (tick)
      feeds.set_tick_size(symbol, exchange, tick);
    else
      spdlog::warn("corvane_rithmic::feeds: no tick size from Rithmic yet; prices are only cleaned; symbol={}", symbol);
  }

  if (market_data_wanted) {
    auto trades = co_await r.send(RequestKind::market_data_update, templates::kRequestMarketDataUpdate,
                                  market_data_request(symbol, exchange, true, kTradeAndQuoteBits));
    auto prices = co_await r.send(RequestKind::market_data_update, templates::kRequestMarketDataUpdate,
                                  market_data_request(symbol, exchange, true, kSessionPriceBits));
    // Only the trade and quote answer decides whether market data is marked on. If it failed, the
    // feed stays off in the registry, so a retry sends both requests again.
    if (trades) {
      feeds.mark_on(symbol, exchange, FeedKind::market_data);
    } else {
      spdlog::warn("corvane_rithmic::feeds: rithmic market data subscribe failed; trying again; symbol={} error={}",
                   symbol, trades.error());
      feeds.retry_later(session, symbol, exchange);
    }
    if (!prices)
      spdlog::warn("corvane_rithmic::feeds: rithmic session prices subscribe failed; symbol={} error={}", symbol,
                   prices.error());
  } else if (!plan->want_market_data && plan->market_data_on) {
    (void)co_await r.send(RequestKind::market_data_update, templates::kRequestMarketDataUpdate,
                          market_data_request(symbol, exchange, false, kTradeAndQuoteBits));
    (void)co_await r.send(RequestKind::market_data_update, templates::kRequestMarketDataUpdate,
                          market_data_request(symbol, exchange, false, kSessionPriceBits));
    // Marked off whatever the two answers were, since both are discarded.
    feeds.mark_market_data_off(symbol, exchange);
  }

  if (plan->want_depth && plan->depth_on) {
    // With depth already on, only the snapshot may be lacking; a sync delayed after a failed
    // snapshot comes back through this branch without a second subscribe.
    if (plan->book_awaiting_snapshot) co_await request_depth_snapshot(r, symbol, exchange);
  } else if (depth_wanted) {
    // The book is prepared before the request goes out, because updates can arrive while its
    // answer is still awaited. The snapshot is requested only after the subscribe succeeded.
    feeds.prepare_book(symbol, exchange);
    auto subscribed = co_await r.send(RequestKind::depth_by_order_updates, templates::kRequestDepthByOrderUpdates,
                                      depth_request(symbol, exchange, true));
    if (subscribed) {
      feeds.mark_on(symbol, exchange, FeedKind::depth);
      co_await request_depth_snapshot(r, symbol, exchange);
    } else {
      spdlog::warn("corvane_rithmic::feeds: rithmic depth-by-order subscribe failed; trying again; symbol={} error={}",
                   symbol, subscribed.error());
      feeds.depth_subscribe_failed(symbol, exchange);
      feeds.retry_later(session, symbol, exchange);
    }
  } else if (!plan->want_depth && plan->depth_on) {
    (void)co_await r.send(RequestKind::depth_by_order_updates, templates::kRequestDepthByOrderUpdates,
                          depth_request(symbol, exchange, false));
    // book_failed is the value from the plan, read before the unsubscribe was awaited.
    feeds.mark_depth_off(symbol, exchange, plan->book_failed);
  }
}

void start_sync(const std::shared_ptr<RithmicSession>& session, std::string symbol, std::string exchange) {
  // The coroutine owns copies of the session pointer and both strings, so the caller's arguments
  // may go away as soon as this returns.
  async::spawn(session->executor(), sync_instrument(session, std::move(symbol), std::move(exchange)),
               "rithmic instrument sync")
      .detach();
}

namespace {
asio::awaitable<void> sync_later(std::weak_ptr<RithmicSession> weak, std::shared_ptr<async::Clock> clock,
                                 std::string symbol, std::string exchange, std::chrono::nanoseconds delay) {
  // The clock is held by its own shared pointer, so the sleep stays valid even if the session is
  // destroyed meanwhile; in that case the lock below yields null and nothing is synced.
  co_await clock->sleep_for(delay);
  if (auto session = weak.lock()) co_await sync_instrument(std::move(session), std::move(symbol), std::move(exchange));
}
}  // namespace

void start_sync_later(const std::shared_ptr<RithmicSession>& session, std::string symbol, std::string exchange,
                      std::chrono::nanoseconds delay) {
  async::spawn(session->executor(),
               sync_later(session, session->clock(), std::move(symbol), std::move(exchange), delay),
               "rithmic delayed sync")
      .detach();
}

}  // namespace corvane::rithmic
