/*
 * Holds the account in two places with a mutex each: the published state, and the session record
 * with its refresh token. Setters go through change(), which publishes the whole state when
 * something differs. Reads, writes and deletions in the secret store run on the blocking pool, so
 * the coroutines wait without occupying their executor. session_changed and session_ended bring
 * store, record and state in line when the cloud session changes. The two mutexes are never held
 * together here, which rules out a lock-order deadlock between them.
 */
#include "runtime/account/account_shared.hpp"

#include <fmt/format.h>

#include "runtime/logging/logging.hpp"
#include "runtime/redaction.hpp"

namespace corvane::runtime::account {

namespace asio = boost::asio;
using protocol::AccountPhase;
using protocol::AccountState;
using protocol::AccountUser;

namespace {

constexpr std::string_view kTarget = "corvane_runtime::account";

AccountUser account_user(const cloud::CloudUser& user) { return AccountUser{user.email, user.name}; }

// Runs before the state naming this user is published, so redaction learns the email and name
// first.
void remember_user(const cloud::CloudUser& user) {
  remember_private_name(user.email);
  if (user.name) remember_private_name(*user.name);
}

// Tries the keyring first when there is one, then the file store, and returns the first record
// that parses. If the keyring fails but the file holds a good record, that record is returned
// without a failure. Text that does not parse is logged and skipped, so on its own it ends as
// "nothing kept".
KeptRead read_both(const secrets::SecretStore& secrets) {
  using core::CredentialStore;
  const CredentialStore first = secrets.keyring() ? CredentialStore::keyring : CredentialStore::dev_file;
  const bool has_second = secrets.keyring() && secrets.file();
  KeptRead out;
  for (int i = 0; i < (has_second ? 2 : 1); ++i) {
    const CredentialStore store = i == 0 ? first : CredentialStore::dev_file;
    auto read = secrets.read_credential(core::CredentialRef{store, std::string(kKeptSessionKey)});
    if (!read) {
      // Only the first store's error is reported. An empty keyring followed by a failing file
      // store therefore reads as signed out, not unreadable.
      if (i == 0) out.failure = read.error().message;
      else log(kTarget)->debug("no Corvane session in this store error={}", read.error().message);
      continue;
    }
    if (!*read) continue;
    auto kept = read_kept_text(**read);
    if (!kept) {
      log(kTarget)->warn("the kept Corvane session could not be read error={}", kept.error());
      continue;
    }
    remember_secret(kept->refresh_token);
    return KeptRead{std::move(*kept), std::nullopt};
  }
  return out;
}

}  // namespace

// The pool is kept as a plain pointer and must outlive this object. The first phase is set
// directly, without an event; subscribers get it from the snapshot.
AccountShared::AccountShared(bool cloud_on, secrets::SecretStore secrets, async::BlockingPool& blocking,
                             std::shared_ptr<host::Bus> bus, std::shared_ptr<async::Clock> clock)
    : secrets_(std::move(secrets)), blocking_(&blocking), bus_(std::move(bus)), clock_(std::move(clock)) {
  state_.phase = cloud_on ? AccountPhase::loading : AccountPhase::off;
}

// Edits a copy and swaps it in only if it differs, so clearing a flag that is already clear sends
// no event. `apply` runs under state_mutex_ and must not call state(), published() or another
// setter. When the bus returns no number, state_seq_ keeps the previous one.
template <class F>
void AccountShared::change(F&& apply) {
  std::lock_guard lock(state_mutex_);
  AccountState next = state_;
  apply(next);
  if (next == state_) return;
  state_ = std::move(next);
  // Under the lock, so that the events' order is the changes' order; the bus never waits.
  if (auto seq = bus_->publish_value(kAccountTopic, host::EventKey{}, state_)) state_seq_ = seq;
}

AccountState AccountShared::state() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

// Both values under one lock, so the number belongs to the state it is returned with.
std::pair<AccountState, std::uint64_t> AccountShared::published() const {
  std::lock_guard lock(state_mutex_);
  return {state_, state_seq_};
}

// Starts from an empty state, so no user, time or flag survives from before. An error "access
// denied" becomes "The saved sign-in cannot be read: access denied."
void AccountShared::mark_unreadable(std::string_view error) {
  std::string problem = fmt::format("The saved sign-in cannot be read: {}.", error);
  change([&](AccountState& s) {
    s = AccountState{};
    s.phase = AccountPhase::unreadable;
    s.problem = std::move(problem);
  });
}

// Provisional: the user and time come from the kept record, and `checking` stays set until the
// cloud check clears it.
void AccountShared::mark_signed_in(const Kept& kept) {
  remember_user(kept.user);
  change([&](AccountState& s) {
    s.phase = AccountPhase::signed_in;
    s.user = account_user(kept.user);
    s.verified_at = kept.verified_at;
    s.checking = true;
  });
}

// The confirmed form: it also clears offline and problem, but leaves `checking` and `signing_in`
// to their own setters.
void AccountShared::set_signed_in(const cloud::CloudAccount& account, core::Timestamp at) {
  remember_user(account.user);
  change([&](AccountState& s) {
    s.phase = AccountPhase::signed_in;
    s.user = account_user(account.user);
    s.verified_at = at;
    s.offline = false;
    s.problem.reset();
  });
}

// The record goes before the state changes, so whoever reacts to the signed_out event no longer
// finds a kept user id. Only memory is cleared; deleting the stored session is delete_kept's work.
void AccountShared::set_signed_out(std::optional<std::string> problem) {
  {
    std::lock_guard lock(kept_mutex_);
    kept_.reset();
  }
  change([&](AccountState& s) {
    s.phase = AccountPhase::signed_out;
    s.user.reset();
    s.verified_at.reset();
    s.checking = false;
    s.offline = false;
    s.problem = std::move(problem);
  });
}

void AccountShared::set_checking() {
  change([](AccountState& s) { s.checking = true; });
}

void AccountShared::clear_checking() {
  change([](AccountState& s) { s.checking = false; });
}

// User and verified_at stay, so the account is still shown as last confirmed.
void AccountShared::set_offline() {
  change([](AccountState& s) { s.offline = true; });
}

void AccountShared::clear_signing_in() {
  change([](AccountState& s) { s.signing_in = false; });
}

void AccountShared::start_signing_in() {
  change([](AccountState& s) {
    s.signing_in = true;
    s.problem.reset();
  });
}

// The phase is left alone: a user who was signed in when a new sign-in failed remains signed in,
// with the problem shown.
void AccountShared::fail_sign_in(std::string problem) {
  change([&](AccountState& s) {
    s.signing_in = false;
    s.problem = std::move(problem);
  });
}

void AccountShared::finish_sign_in() {
  change([](AccountState& s) {
    s.signing_in = false;
    s.problem.reset();
  });
}

void AccountShared::reset_to_loading() {
  change([](AccountState& s) {
    s = AccountState{};
    s.phase = AccountPhase::loading;
  });
}

std::optional<Kept> AccountShared::kept() const {
  std::lock_guard lock(kept_mutex_);
  return kept_;
}

void AccountShared::keep(Kept kept) {
  std::lock_guard lock(kept_mutex_);
  kept_ = std::move(kept);
}

std::optional<std::string> AccountShared::kept_user_id() const {
  std::lock_guard lock(kept_mutex_);
  if (!kept_) return std::nullopt;
  return kept_->user.id;
}

// Returns a copy to be written only when the user differs, for instance after a changed name; the
// same user or no record gives none. The caller writes it after the lock is released.
std::optional<Kept> AccountShared::confirm_user(const cloud::CloudUser& user, core::Timestamp at) {
  std::lock_guard lock(kept_mutex_);
  if (!kept_ || kept_->user == user) return std::nullopt;
  kept_->user = user;
  kept_->verified_at = at;
  return kept_;
}

// The job owns a copy of the store and does not touch this object. A job that could not run is
// reported as a failure too, which the module shows as unreadable.
asio::awaitable<KeptRead> AccountShared::read_kept() {
  auto job = [secrets = secrets_] { return read_both(secrets); };
  auto read = co_await async::try_spawn_blocking(*blocking_, std::move(job));
  if (!read) co_return KeptRead{std::nullopt, std::move(read.error())};
  co_return std::move(*read);
}

// A failure is only logged: the session goes on in memory for this run.
asio::awaitable<void> AccountShared::write_kept(Kept kept) {
  auto text = kept_text(kept);
  if (!text) {
    log(kTarget)->warn("the Corvane session could not be written error={}", text.error());
    co_return;
  }
  auto job = [secrets = secrets_, text = std::move(*text)] { return secrets.save(kKeptSessionKey, text); };
  auto ran = co_await async::try_spawn_blocking(*blocking_, std::move(job));
  std::optional<std::string> failure;
  // Two levels of failure: the outer one means the job did not run, the inner one that the save
  // was refused.
  if (!ran) failure = std::move(ran.error());
  else if (!*ran) failure = std::move(ran->error());
  if (failure)
    log(kTarget)->warn("the Corvane session could not be kept: the next start signs in again error={}", *failure);
}

// Returns none on success, otherwise the reason as text, and leaves the decision about the state
// to the caller.
asio::awaitable<std::optional<std::string>> AccountShared::delete_kept() {
  const core::CredentialRef ref{secrets_.keyring() ? core::CredentialStore::keyring : core::CredentialStore::dev_file,
                                std::string(kKeptSessionKey)};
  auto job = [secrets = secrets_, ref]() -> std::optional<std::string> {
    auto removed = secrets.remove(ref);
    if (!removed) return std::move(removed.error().message);
    return std::nullopt;
  };
  auto ran = co_await async::try_spawn_blocking(*blocking_, std::move(job));
  if (!ran) co_return std::move(ran.error());
  co_return std::move(*ran);
}

asio::awaitable<void> AccountShared::session_changed(std::string refresh_token, cloud::CloudAccount account) {
  // Without this, a token renewed during a sign-out would be stored again and the user shown as
  // signed in.
  if (signing_out.load()) co_return;
  remember_secret(refresh_token);
  const auto at = now();
  Kept kept{std::move(refresh_token), account.user, at};
  // The save is tried before the state is published, so a signed_in event does not run ahead of
  // it. A copy is passed because the record is kept in memory next.
  co_await write_kept(kept);
  keep(std::move(kept));
  set_signed_in(account, at);
}

// Signs out even when the deletion fails, since the cloud no longer accepts the session; the
// problem text tells the user why.
asio::awaitable<void> AccountShared::session_ended() {
  if (auto failed = co_await delete_kept())
    log(kTarget)->warn("the ended Corvane session could not be deleted error={}", *failed);
  log(kTarget)->info("Corvane Cloud ended the session: signed out");
  set_signed_out(std::string(kSessionEndedProblem));
}

}  // namespace corvane::runtime::account
