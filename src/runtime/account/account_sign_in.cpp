// The account module's browser sign-in and its sign-out.
#include <limits>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "runtime/account/account_module.hpp"
#include "runtime/cloud/url_parts.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::runtime::account {

namespace asio = boost::asio;
using host::ToolErrorCode;
using host::ToolErrorInfo;

namespace {

constexpr std::string_view kTarget = "corvane_runtime::account";
constexpr std::string_view kNoAccounts = "This build of Corvane has no accounts.";
constexpr std::string_view kNotFinishedInBrowser = "Sign-in didn’t finish in the browser.";

ToolErrorInfo unavailable(std::string message) {
  return ToolErrorInfo(ToolErrorCode::unavailable, std::move(message)).with_retryable(true);
}

ToolErrorInfo no_randomness(const std::string& why) {
  return ToolErrorInfo(ToolErrorCode::internal, "no randomness from the operating system: " + why);
}

// a - b, held at the ends of the 64-bit range instead of wrapping.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  // Overflow needs operands of opposite sign, so the sign of `b` alone tells which end was passed:
  // the largest value minus -1 stays at the largest, and the smallest minus 1 stays at the
  // smallest.
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
// sides. Its running time does not depend on where the bytes differ, so a caller who tries values
// learns nothing from the timing about how much of the state matched.
bool same_state(std::string_view given, std::string_view waiting) {
  if (given.size() != waiting.size()) return false;
  return CRYPTO_memcmp(given.data(), waiting.data(), given.size()) == 0;
}

// Answers a pointer into `query`, valid while that map lives and is not changed. Null means the
// key is absent, which callers can tell from a key that came with an empty value.
const std::string* find(const CallbackQuery& query, std::string_view key) {
  auto it = query.find(std::string(key));
  return it == query.end() ? nullptr : &it->second;
}

}  // namespace

// Prepares one browser sign-in and answers the address to open. Nothing is recorded until the port
// and both random values are there, so an early failure leaves the state and any sign-in already
// waiting as they were.
std::expected<protocol::AccountSignInOutput, ToolErrorInfo> AccountModule::sign_in() {
  if (!client_) return std::unexpected(unavailable(std::string(kNoAccounts)));
  const std::uint16_t port = local_port();
  if (port == 0) return std::unexpected(unavailable("Corvane is still starting."));
  auto verifier = cloud::random_url_token();
  if (!verifier) return std::unexpected(no_randomness(verifier.error()));
  // The address carries this challenge, while the verifier it was made from stays in memory until
  // use_sign_in hands it to the code exchange.
  const std::string challenge = cloud::code_challenge(*verifier);
  auto state = cloud::random_url_token();
  if (!state) return std::unexpected(no_randomness(state.error()));
  const std::string redirect = fmt::format("http://127.0.0.1:{}{}", port, kSignInCallbackPath);
  std::string url = cloud::sign_in_url(client_->base_url(), redirect, *state, challenge);
  {
    std::lock_guard lock(pending_mutex_);
    // Replaces any sign-in still waiting, so a late callback for the older one no longer matches
    // and is answered as expired. The state is copied here because the expiry task below takes the
    // original.
    pending_ = PendingSignIn{*state, std::move(*verifier), shared_->now()};
  }
  shared_->start_signing_in();
  const auto& clock = shared_->clock();
  (void)async::spawn(executor_, expire_sign_in(weak_from_this(), clock, clock->now() + kSignInLifetime, std::move(*state)),
                     "sign-in expiry");
  return protocol::AccountSignInOutput{std::move(url)};
}

asio::awaitable<void> AccountModule::expire_sign_in(std::weak_ptr<AccountModule> module,
                                                    std::shared_ptr<async::Clock> clock, async::MonoTime due,
                                                    std::string state) {
  // While it sleeps the task holds just the clock and a weak pointer, so a waiting expiry does not
  // keep the module alive.
  co_await clock->sleep_until(due);
  auto self = module.lock();
  if (!self) co_return;
  bool dropped = false;
  {
    std::lock_guard lock(self->pending_mutex_);
    // The state tells whether this is still the sign-in the timer was started for. If a newer one
    // has replaced it, the old timer must not drop it or clear its `signingIn`.
    if (self->pending_ && self->pending_->state == state) {
      self->pending_.reset();
      dropped = true;
    }
  }
  // Runs after the pending lock is released. When a callback took the sign-in first, `dropped` is
  // false and the flag is left to that callback.
  if (dropped) self->shared_->clear_signing_in();
}

std::optional<PendingSignIn> AccountModule::take_pending_sign_in(std::string_view state) {
  std::lock_guard lock(pending_mutex_);
  // A wrong state leaves the waiting sign-in in place, so a stray callback cannot use up the real
  // one.
  if (!pending_ || !same_state(state, pending_->state)) return std::nullopt;
  PendingSignIn taken = std::move(*pending_);
  // Removed before the age is checked: a matching state is spent even when it turns out to be too
  // old, and a second callback with it finds nothing.
  pending_.reset();
  const auto age = saturating_sub(shared_->now().ns, taken.started.ns);
  // The age is measured here as well as by the expiry task, which may not have run yet. An age of
  // exactly kSignInLifetime still passes.
  if (age > std::chrono::nanoseconds(kSignInLifetime).count()) return std::nullopt;
  return taken;
}

bool AccountModule::sign_in_waiting() const {
  std::lock_guard lock(pending_mutex_);
  return pending_.has_value();
}

asio::awaitable<std::optional<SignInOutcome>> AccountModule::sign_in_callback(CallbackQuery query) {
  if (!client_) co_return std::nullopt;
  const std::string* state = find(query, "state");
  // A callback without a state is tried with empty text, so it takes the same path as one with a
  // wrong state.
  auto pending = take_pending_sign_in(state ? std::string_view(*state) : std::string_view());
  if (!pending) {
    // A newer sign-in (or the one a wrong state left waiting) keeps `signingIn`.
    if (!sign_in_waiting()) shared_->clear_signing_in();
    co_return SignInOutcome::expired;
  }
  // `query` is passed by reference and lives in this coroutine's frame, which stays until the
  // awaited call is done.
  co_return co_await use_sign_in(std::move(*pending), query);
}

asio::awaitable<SignInOutcome> AccountModule::use_sign_in(PendingSignIn pending, const CallbackQuery& query) {
  // An `error` is looked at before any `code`, so a callback that carries both counts as failed.
  // The pending sign-in is already spent by now, so each of these endings makes the user start
  // again.
  if (const std::string* error = find(query, "error")) {
    if (*error == "access_denied") {
      shared_->fail_sign_in("Sign-in was cancelled in the browser.");
      co_return SignInOutcome::cancelled;
    }
    shared_->fail_sign_in(std::string(kNotFinishedInBrowser));
    co_return SignInOutcome::unfinished;
  }
  const std::string* code = find(query, "code");
  if (!code || code->empty()) {
    shared_->fail_sign_in(std::string(kNotFinishedInBrowser));
    co_return SignInOutcome::unfinished;
  }
  // A sign-out that is still running must not keep this new session from being kept.
  shared_->signing_out.store(false);
  auto exchanged = co_await client_->exchange_code(*code, std::move(pending.code_verifier));
  if (exchanged) {
    log(kTarget)->info("signed in to Corvane");
    // Clears the sign-in flag and problem before the check-in is started; both happen only after a
    // successful exchange.
    shared_->finish_sign_in();
    start_check_in();
    co_return SignInOutcome::completed;
  }
  const auto& error = exchanged.error();
  log(kTarget)->warn("the sign-in's code could not be exchanged error={}", error.text());
  // For a code exchange this error kind means that the cloud turned the sign-in down, so it gets
  // its own wording and outcome instead of the session-ended message.
  if (error.is<cloud::CloudError::SessionEnded>()) {
    shared_->fail_sign_in("Corvane Cloud didn’t accept the sign-in. Try again.");
    co_return SignInOutcome::refused;
  }
  if (error.is<cloud::CloudError::Unreachable>()) {
    shared_->fail_sign_in("Corvane Cloud can’t be reached. Check your connection and try again.");
    co_return SignInOutcome::unreachable;
  }
  shared_->fail_sign_in(fmt::format("Sign-in didn’t finish: {}.", error.text()));
  co_return SignInOutcome::failed;
}

asio::awaitable<std::expected<protocol::AccountState, ToolErrorInfo>> AccountModule::sign_out() {
  if (!client_) co_return std::unexpected(unavailable(std::string(kNoAccounts)));
  // Raised before the first wait and lowered after the last local step, so that a renewal
  // finishing in between cannot bring back the session being removed.
  shared_->signing_out.store(true);
  // A failure here is logged and does not stop the sign-out: the local steps below run whether or
  // not the cloud could be told.
  auto ended = co_await client_->sign_out();
  if (!ended)
    log(kTarget)->info("the session was not ended at Corvane Cloud; it is forgotten here error={}",
                       ended.error().text());
  {
    std::lock_guard lock(pending_mutex_);
    // A browser that comes back after this point finds no waiting sign-in and gets the expired
    // page.
    pending_.reset();
  }
  // The result is held back until the end, so a failed deletion still leaves the state signed out
  // and the flags cleared, and only then becomes the caller's error.
  auto failed = co_await shared_->delete_kept();
  shared_->set_signed_out(std::nullopt);
  // Needed besides set_signed_out, which leaves `signingIn` as it was.
  shared_->clear_signing_in();
  clear_checked_in();
  shared_->signing_out.store(false);
  if (failed) co_return std::unexpected(unavailable("Signed out, but the session could not be deleted: " + *failed));
  co_return shared_->state();
}

}  // namespace corvane::runtime::account
