// The work that keeps a session's ticker plant alive: the task that reads it, the
// reconnect loop after a lost connection, and the handling of Rithmic's forced logouts
// with the relogin that follows.
#include <spdlog/spdlog.h>

#include "async/task.hpp"
#include "async/turn.hpp"
#include "core/clock.hpp"
#include "rithmic/session.hpp"
#include "rithmic/wire.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
using P = core::ConnectionPhase;

namespace {

const core::Backoff kReconnectBackoff{std::chrono::seconds(1), std::chrono::seconds(60), 0.2};
constexpr const char* kLoggedOutByRithmic = "logged out by Rithmic";

bool is_forced_logout(const PlantUpdate& u) {
  return u.template_id == templates::kForcedLogout ||
         (u.failure && u.failure->kind == ClientError::Kind::forced_logout);
}

}  // namespace

void RithmicSession::start_ticker_task(LoggedInPlant plant, std::uint64_t generation) {
  // Market data goes from the plant's reader straight to the instruments' channels (see
  // install_ticker); this task takes what the plant reports besides: its failures, a
  // forced logout, its end.
  async::spawn(async::continuing(context_.executor), ticker_plant_task(shared_from_this(), std::move(plant), generation),
               "rithmic ticker plant")
      .detach();
}

asio::awaitable<void> RithmicSession::ticker_plant_task(std::shared_ptr<RithmicSession> self, LoggedInPlant plant,
                                                        std::uint64_t generation) {
  async::TurnCounter turns;
  for (;;) {
    if (self->generation() != generation) co_return;
    // No timer races the wait: every move of the generation closes the plant it read
    // (start, stop and a forced logout take the ticker and close it), and the channel
    // then ends, so an idle task wakes to the check above. A timer armed and cancelled
    // for every update would cost more than the update.
    auto next = co_await plant.updates.recv();

    std::string lost;
    if (const auto* lag = std::get_if<async::Lagged>(&next)) {
      spdlog::warn("corvane_rithmic::session: rithmic ticker updates missed; rebuilding books; provider={} missed={}",
                   self->id(), lag->missed);
      self->feeds_.rebuild_books();
      self->feeds_.resync_all(self);
      continue;
    }
    if (std::holds_alternative<async::Closed>(next)) {
      lost = "the plant stopped";
    } else {
      const auto& update = std::get<PlantUpdate>(next);
      if (is_forced_logout(update)) {
        self->on_rithmic_forced_logout("ticker", generation);
        co_return;
      }
      if (!update.failure || !update.failure->ends_connection()) {
        self->feeds_.on_update(*self, update);
        // A backlog of updates reaches the instruments' readers a batch at a time.
        if (turns.due()) co_await async::next_turn();
        continue;
      }
      lost = self->scrub(update.failure->text());
    }

    if (self->generation() != generation) co_return;
    spdlog::warn("corvane_rithmic::session: rithmic ticker connection lost; provider={} reason={}", self->id(), lost);
    self->drop_ticker();
    plant.plant->close();
    plant.plant.reset();
    self->feeds_.reset_streams();
    auto again = co_await reconnect_loop(self, generation, lost);
    if (!again) co_return;
    plant = std::move(*again);
  }
}

asio::awaitable<std::optional<LoggedInPlant>> RithmicSession::reconnect_loop(std::shared_ptr<RithmicSession> self,
                                                                            std::uint64_t generation,
                                                                            std::string reason) {
  using K = LoginFailure::Kind;
  for (std::uint32_t attempt = 1;; ++attempt) {
    if (!self->replace_state_if_current(generation, P{P::Reconnecting{attempt, reason}})) co_return std::nullopt;
    const auto pause = core::backoff_delay(kReconnectBackoff, attempt, self->context_.jitter->utc_now());
    co_await self->context_.clock->sleep_for(pause);
    auto guard = co_await self->login_lock_.lock();
    if (self->generation() != generation) co_return std::nullopt;
    self->rules_.set_forced_logout(false);
    auto login = co_await self->plant_login(InfraType::ticker);
    if (login) {
      if (!self->install_ticker(login->plant, generation)) co_return std::nullopt;
      spdlog::info("corvane_rithmic::session: rithmic ticker plant reconnected; provider={} attempt={}", self->id(),
                   attempt);
      co_return std::move(*login);
    }
    const auto& failure = login.error();
    switch (failure.kind) {
      case K::unreachable:
        spdlog::warn("corvane_rithmic::session: rithmic reconnect failed; provider={} attempt={} reason={}",
                     self->id(), attempt, failure.reason);
        continue;
      case K::refused:
        spdlog::warn("corvane_rithmic::session: rithmic refused the login on reconnect; not retrying; provider={}",
                     self->id());
        self->replace_state_if_current(generation, P{P::Refused{failure.reason}});
        co_return std::nullopt;
      case K::logged_out:
        self->replace_state_if_current(generation, P{P::LoggedOut{}});
        co_return std::nullopt;
    }
  }
}

void RithmicSession::on_rithmic_forced_logout(std::string_view plant_name, std::uint64_t generation) {
  using D = ForcedLogoutMemory::Decision;
  std::shared_ptr<Plant> ticker;
  D decision;
  std::uint64_t next_generation;
  {
    std::unique_lock slot(ticker_mutex_);
    std::lock_guard state(state_mutex_);
    if (generation != generation_ || !is_changeable(phase_)) return;
    {
      std::lock_guard memory(relogin_mutex_);
      decision = relogin_.on_forced_logout(context_.clock->now(), profile_.forced_logout_window);
    }
    // Every task of the old generation (the ticker plant task, a reconnect loop, the
    // history plant watcher) ends at its next check.
    next_generation = ++generation_;
    phase_ = decision == D::stay_down ? P{P::TakenOver{}} : P{P::Reconnecting{1, kLoggedOutByRithmic}};
    rules_.set_forced_logout(true);
    ticker = std::exchange(ticker_, nullptr);
  }
  spdlog::warn("corvane_rithmic::session: rithmic forced logout; provider={} plant={} after={}", id(), plant_name,
               decision_word(decision));
  if (ticker) ticker->close();
  if (auto history = take_history_for_logout()) log_history_out(std::move(history));
  // A history login under way keeps its lock; its plant belongs to the old generation
  // and is dropped by its next user.
  if (auto history_guard = history_lock_.try_lock()) {
    if (history_) history_->plant->close();
    history_.reset();
  }
  feeds_.reset_streams();
  if (decision != D::stay_down)
    async::spawn(context_.executor, relogin_task(shared_from_this(), next_generation), "rithmic relogin").detach();
}

ForcedLogoutMemory::State RithmicSession::forced_logout_memory() const {
  std::lock_guard lock(relogin_mutex_);
  return relogin_.state();
}

asio::awaitable<void> RithmicSession::relogin_task(std::shared_ptr<RithmicSession> self, std::uint64_t generation) {
  auto plant = co_await reconnect_loop(self, generation, kLoggedOutByRithmic);
  if (!plant) co_return;
  {
    std::lock_guard memory(self->relogin_mutex_);
    self->relogin_.on_relogged(self->context_.clock->now());
  }
  co_await ticker_plant_task(self, std::move(*plant), generation);
}

}  // namespace corvane::rithmic
