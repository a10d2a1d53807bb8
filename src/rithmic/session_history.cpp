// The history plant of a session: logged in on the first history request that needs
// it, kept for the connection generation, watched for its end, and remembered when it
// failed or was refused so that a burst of requests does not hammer Rithmic.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <google/protobuf/message.h>

#include "async/task.hpp"
#include "rithmic/proto/history.pb.h"
#include "rithmic/session.hpp"
#include "rithmic/wire.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
using P = core::ConnectionPhase;
using market::MarketError;

namespace {
// Counted from the end of a failed history login. The comparison is strict, so a request exactly 5
// s later may log in again.
constexpr std::chrono::seconds kHistoryCoolDown{5};
}

// Only logs in and starts the watcher; history_plant does the caching. The watcher takes over the
// receiver opened before the login, so a logout that follows at once still reaches it.
asio::awaitable<std::expected<RithmicSession::HistoryLogin, LoginFailure>> RithmicSession::history_login(
    std::uint64_t generation) {
  auto login = co_await plant_login(InfraType::history);
  if (!login) co_return std::unexpected(login.error());
  auto alive = std::make_shared<std::atomic<bool>>(true);
  // `alive` is copied here because the result below moves it; the watcher and the caller must
  // share one flag.
  async::spawn(context_.executor, history_watcher(weak_from_this(), std::move(login->updates), alive, generation),
               "rithmic history watcher")
      .detach();
  co_return HistoryLogin{std::move(login->plant), std::move(alive)};
}

// Holds the session weakly: a dropped session closes its plants, which ends the watcher.
asio::awaitable<void> RithmicSession::history_watcher(std::weak_ptr<RithmicSession> session,
                                                      async::Receiver<PlantUpdate> updates,
                                                      std::shared_ptr<std::atomic<bool>> alive,
                                                      std::uint64_t generation) {
  for (;;) {
    auto next = co_await updates.recv();
    if (std::holds_alternative<async::Closed>(next)) break;
    const auto* update = std::get_if<PlantUpdate>(&next);
    if (!update) continue;  // fell behind: nothing here needs what was lost
    // A forced logout can show up as the message itself or as the failure attached to an update;
    // either one counts.
    const bool forced =
        update->template_id == templates::kForcedLogout ||
        (update->failure && update->failure->kind == ClientError::Kind::forced_logout);
    if (forced) {
      // Cleared before the report, so a concurrent history_plant call no longer hands this plant
      // out while the session reacts.
      alive->store(false);
      if (auto self = session.lock()) self->on_rithmic_forced_logout("history", generation);
      co_return;
    }
    // Other failures leave the connection usable, so the watcher keeps reading.
    if (update->failure && update->failure->ends_connection()) break;
  }
  alive->store(false);
}

// The checks that need no login come first and answer without waiting. The login itself runs under
// `history_lock_`, so of several simultaneous callers one logs in and the others then find its
// plant in the cache.
asio::awaitable<market::MarketResult<std::shared_ptr<Plant>>> RithmicSession::history_plant() {
  using Result = market::MarketResult<std::shared_ptr<Plant>>;
  if (rules_.forced_logout()) co_return Result(std::unexpect, MarketError::unavailable(kForcedLogoutText));
  std::uint64_t generation;
  {
    std::lock_guard lock(state_mutex_);
    // Reconnecting is let through as well: the history plant has its own login and does not need
    // the ticker plant.
    if (!std::holds_alternative<P::Live>(phase_.state) && !std::holds_alternative<P::Reconnecting>(phase_.state))
      co_return Result(std::unexpect, MarketError::unavailable(status_text(phase_)));
    // Read under the same lock as the phase, so the two belong together. Everything below uses
    // this copy, even if the session moves on during a wait.
    generation = generation_;
  }
  {
    std::lock_guard lock(history_state_mutex_);
    // A refusal holds for the whole generation; a new start changes the number and so allows
    // another try.
    if (history_refusal_.generation == generation && history_refusal_.reason)
      co_return Result(std::unexpect, MarketError::unavailable(fmt::format("Rithmic refused the history login: {}",
                                                                           *history_refusal_.reason)));
  }

  // The refusal check above is not repeated after this wait. Callers queued behind a failed login
  // are stopped by the cool-down below instead.
  auto guard = co_await history_lock_.lock();
  if (history_) {
    if (history_->alive->load() && history_->generation == generation) co_return history_->plant;
    history_->plant->close();
    history_.reset();
    // The second reference sits under a plain mutex so that it can be reached without waiting for
    // `history_lock_`, which is held across a whole login. It must be dropped together with the
    // cache.
    std::lock_guard lock(history_state_mutex_);
    history_for_logout_.reset();
  }
  {
    std::lock_guard lock(history_state_mutex_);
    const auto now = context_.clock->now();
    // A clock reading before the failure counts as still cooling down. With a failure at 100 s, a
    // request at 103 s is turned away and one at 105 s logs in.
    if (last_history_failure_ && (now < *last_history_failure_ || now - *last_history_failure_ < kHistoryCoolDown))
      co_return Result(std::unexpect, MarketError::unavailable(
                                          "the Rithmic history plant failed moments ago; try again shortly"));
  }
  auto login = co_await history_login(generation);
  if (!login) {
    const auto& failure = login.error();
    {
      std::lock_guard lock(history_state_mutex_);
      // Read again after the attempt, so a login that took long to fail still gets the full pause.
      last_history_failure_ = context_.clock->now();
      // Only a refusal is remembered for the generation; the other kinds just cool down.
      if (failure.kind == LoginFailure::Kind::refused) history_refusal_ = {generation, failure.reason};
    }
    switch (failure.kind) {
      case LoginFailure::Kind::refused:
        spdlog::warn("corvane_rithmic::session: rithmic refused the history login; prices go on; provider={} reason={}",
                     id(), failure.reason);
        co_return Result(std::unexpect, MarketError::unavailable(
                                            fmt::format("Rithmic refused the history login: {}", failure.reason)));
      case LoginFailure::Kind::logged_out:
        co_return Result(std::unexpect, MarketError::unavailable(failure.reason));
      case LoginFailure::Kind::unreachable:
        co_return Result(std::unexpect,
                         MarketError::unavailable(fmt::format("cannot reach Rithmic: {}", failure.reason)));
    }
  }
  // Stored with the generation read before the login. If the session moved on meanwhile, the next
  // call sees the mismatch and replaces the plant.
  history_ = CachedHistoryPlant{login->plant, login->alive, generation};
  {
    std::lock_guard lock(history_state_mutex_);
    history_for_logout_ = login->plant;
  }
  co_return login->plant;
}

asio::awaitable<market::MarketResult<Answers>> RithmicSession::history_request(
    std::shared_ptr<Plant> plant, RequestKind kind, int template_id, const google::protobuf::Message& message,
    std::string what) {
  {
    std::lock_guard lock(history_use_mutex_);
    ++history_use_.requests;
  }
  auto answers = co_await request(std::move(plant), kind, template_id, message);
  if (!answers) co_return std::unexpected(std::move(answers.error()));
  {
    std::uint64_t bytes = 0;
    // Bar replies count with their encoded size, and every answer adds 4. Two bars of 100 and 120
    // bytes plus one other answer give 220 + 12 = 232.
    for (const auto& a : *answers) {
      if (dynamic_cast<const rprotocol::ResponseTimeBarReplay*>(a.get()) ||
          dynamic_cast<const rprotocol::ResponseTickBarReplay*>(a.get()))
        bytes += a->ByteSizeLong();
      bytes += 4;
    }
    std::lock_guard lock(history_use_mutex_);
    history_use_.bytes += bytes;
  }
  // Runs after the counting, so a refused replay's bytes are included. Only the last answer is
  // read for a refusal, and an empty list passes through as success.
  if (!answers->empty() && answers->back())
    if (auto refusal = reply_refusal(rp_code(*answers->back())))
      co_return std::unexpected(MarketError::unsupported(
          fmt::format("Rithmic refused the {}: {}", what, scrub(reply_refusal_text(*refusal)))));
  co_return std::move(*answers);
}

// A request still in flight already shows in `requests` but not yet in `bytes`.
market::HistoryUse RithmicSession::history_use() const {
  std::lock_guard lock(history_use_mutex_);
  return history_use_;
}

}  // namespace corvane::rithmic
