#pragma once
// What the account module, its tasks and the cloud client's session hooks share: the
// account state with its one rule of change, the kept session in memory and in the
// secret store, and the hooks through which the cloud client reports a new or ended
// session.
//
// State rule: every change takes the state lock, applies itself to a copy, and when the
// copy differs publishes it whole on `account` before the lock is released, so events go
// out in the order of the changes (the highest sequence number carries the newest state;
// publishing never waits). The state lives in memory only and starts at `loading`, or
// `off` without a cloud.
//
// Threading: safe from any thread. The state lock and the kept lock are short mutexes,
// never held together and never across a wait. The store operations run on the blocking
// pool and are awaited. The hooks run under the cloud client's token lock and never call
// the client.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "host/bus.hpp"
#include "protocol/account.hpp"
#include "runtime/account/kept.hpp"
#include "runtime/cloud/cloud_client.hpp"
#include "runtime/secrets/secret_store.hpp"

namespace corvane::runtime::account {

inline constexpr std::string_view kAccountTopic = "account";
inline constexpr std::string_view kSessionEndedProblem = "Your session ended. Sign in again.";

// What reading the kept session found: a record, nothing (neither set), or only the
// failure of the first store.
struct KeptRead {
  std::optional<Kept> kept;
  std::optional<std::string> failure;
};

class AccountShared final : public cloud::SessionHooks {
 public:
  AccountShared(bool cloud_on, secrets::SecretStore secrets, async::BlockingPool& blocking,
                std::shared_ptr<host::Bus> bus, std::shared_ptr<async::Clock> clock);

  core::Timestamp now() const { return clock_->utc_now(); }
  const std::shared_ptr<async::Clock>& clock() const { return clock_; }

  // ---- State ----
  protocol::AccountState state() const;
  // The state and the sequence number of the event that last carried it (0: none yet).
  std::pair<protocol::AccountState, std::uint64_t> published() const;

  // unreadable, problem "The saved sign-in cannot be read: {error}."; user, time and
  // flags cleared.
  void mark_unreadable(std::string_view error);
  // signed_in from a kept record, checking on; the user's email and name become private.
  void mark_signed_in(const Kept& kept);
  // signed_in as the cloud confirmed it at `at`: offline and problem cleared; checking
  // and signingIn as they were. The user's email and name become private.
  void set_signed_in(const cloud::CloudAccount& account, core::Timestamp at);
  // Drops the kept record from memory (the store is not touched), then signed_out with
  // `problem`; user, time, checking and offline cleared; signingIn as it was.
  void set_signed_out(std::optional<std::string> problem);
  void set_checking();
  void clear_checking();
  void set_offline();
  void clear_signing_in();
  // A browser sign-in started: signingIn, problem cleared.
  void start_signing_in();
  // A browser sign-in ended without a session: signingIn cleared, `problem` set.
  void fail_sign_in(std::string problem);
  // A browser sign-in completed: signingIn and problem cleared.
  void finish_sign_in();
  // loading, everything else cleared (a re-read of an unreadable session).
  void reset_to_loading();

  // ---- The kept session in memory ----
  std::optional<Kept> kept() const;
  void keep(Kept kept);
  // The kept user's id; none without a kept record.
  std::optional<std::string> kept_user_id() const;
  // Records `user` as confirmed at `at`: with a kept record whose user differs (id,
  // email or name), updates it and answers the record to write; otherwise nothing.
  std::optional<Kept> confirm_user(const cloud::CloudUser& user, core::Timestamp at);

  // ---- The kept session in the secret store ----
  // The keyring first when there is one, else the file; then the other when the store
  // has it. The first record that reads wins and its token becomes a secret to scrub.
  boost::asio::awaitable<KeptRead> read_kept();
  // Writes where new secrets go; a failure is logged, never answered.
  boost::asio::awaitable<void> write_kept(Kept kept);
  // Deletes from the keyring (or the file without one), and from the other without
  // waiting; the failure of the awaited deletion.
  boost::asio::awaitable<std::optional<std::string>> delete_kept();

  // ---- Session hooks ----
  boost::asio::awaitable<void> session_changed(std::string refresh_token, cloud::CloudAccount account) override;
  boost::asio::awaitable<void> session_ended() override;

  // True while a sign-out runs: a renewal that ends meanwhile is neither kept nor adopted.
  std::atomic<bool> signing_out{false};

 private:
  template <class F>
  void change(F&& apply);

  secrets::SecretStore secrets_;
  async::BlockingPool* blocking_;
  std::shared_ptr<host::Bus> bus_;
  std::shared_ptr<async::Clock> clock_;

  mutable std::mutex state_mutex_;
  protocol::AccountState state_;  // under state_mutex_
  std::uint64_t state_seq_ = 0;   // under state_mutex_

  mutable std::mutex kept_mutex_;
  std::optional<Kept> kept_;  // under kept_mutex_
};

}  // namespace corvane::runtime::account
