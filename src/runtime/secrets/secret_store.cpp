/*
 * Each backend call is copied into a job on a shared blocking pool while the caller waits for it
 * at most the store's limit; run_limited is the single place where that waiting happens. Saving
 * tries the keyring first and turns to the file only where the rules allow, then answers with a
 * CredentialRef that says which backend took the secret. Reads and removals take that reference
 * and go to the backend it names. Either backend pointer may be null, so each path checks before
 * use. The closing functions turn a read result or a reference into words for the user.
 */
#include "runtime/secrets/secret_store.hpp"

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fmt/format.h>

#include "runtime/logging/logging.hpp"
#include "runtime/redaction.hpp"
#include "runtime/secrets/carried_over.hpp"
#include "runtime/secrets/file_store.hpp"
#include "runtime/secrets/keyring_store.hpp"
#include "runtime/secrets/memory_store.hpp"

namespace corvane::runtime::secrets {
namespace {

constexpr std::string_view kTarget = "corvane_runtime::secrets";

// Four threads serve every store in the process. When four calls are stuck, a fifth waits in the
// queue, and its limit already runs while it waits there.
boost::asio::thread_pool& blocking_pool() {
  // Never destroyed: a keyring call that never answers must not hold up exit.
  static auto* pool = new boost::asio::thread_pool(4);
  return *pool;
}

template <class T>
using Result = std::expected<T, SecretError>;

// One call on the blocking pool, awaited for at most `limit`. When the caller
// gives up, `late` runs on the pool thread with the result once it comes.
template <class T>
Result<T> run_limited(std::function<Result<T>()> op, std::chrono::nanoseconds limit, bool is_file,
                      std::function<void(const Result<T>&)> late = {}) {
  // Shared by the caller and the pool thread, and freed by whichever lets go last, because the
  // caller may return while the call is still running. The mutex guards both result and abandoned.
  struct Job {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Result<T>> result;
    bool abandoned = false;
  };
  auto job = std::make_shared<Job>();
  // The job may outlive the caller's stack, so op and late must own what they use; the callers
  // here capture backends and strings by value.
  boost::asio::post(blocking_pool(), [job, op = std::move(op), late = std::move(late)] {
    // Holds a placeholder error until op answers. Exceptions are turned into errors below because
    // one that left a pool handler would end the process.
    Result<T> r = std::unexpected(SecretError::failed("the secret store call failed: no answer"));
    try {
      r = op();
    } catch (const std::exception& e) {
      r = std::unexpected(SecretError::failed(std::string("the secret store call failed: ") + e.what()));
    } catch (...) {
      r = std::unexpected(SecretError::failed("the secret store call failed: unknown error"));
    }
    bool abandoned;
    {
      // Reading abandoned and storing the result under one lock gives the outcome to exactly one
      // side: the caller gets it, or late does, never both and never neither when a late handler
      // is set.
      std::lock_guard lock(job->mutex);
      abandoned = job->abandoned;
      job->result = r;
    }
    // Runs after the lock is released, so late may make a slow backend call of its own on this
    // thread.
    if (abandoned) {
      if (late) late(r);
    } else {
      job->cv.notify_all();
    }
  });
  std::unique_lock lock(job->mutex);
  // The predicate is checked before the first wait, so a result that is already there is returned
  // at once and the early notification is not missed.
  if (job->cv.wait_for(lock, limit, [&] { return job->result.has_value(); })) return *job->result;
  // The lock is held again after the wait, so no result can slip in between the timeout and this
  // mark. A limit of 1500 ms is reported as 1.5s.
  job->abandoned = true;
  double secs = std::chrono::duration<double>(limit).count();
  return std::unexpected(
      SecretError::unavailable(fmt::format("the {} did not answer within {}s", backend_label(is_file), secs)));
}

// Returns a view into s, so s must outlive it. For "  corvane " the first kept index is 2 and the
// last is 8, which gives 7 characters; blank input gives an empty view.
std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

SecretStore::SecretStore(std::shared_ptr<SecretBackend> keyring, std::shared_ptr<SecretBackend> file,
                         bool file_fallback, std::chrono::nanoseconds limit)
    : keyring_(std::move(keyring)), file_(std::move(file)), file_fallback_(file_fallback), limit_(limit) {}

SecretStore SecretStore::from_environment(const EnvLookup& env) {
  std::shared_ptr<SecretBackend> keyring;
  // An unset variable is an empty optional and differs from "file", so the keyring is used; so do
  // "FILE" and " file", since nothing is trimmed here.
  if (env("CORVANE_SECRET_STORE") != std::optional<std::string>("file")) {
    std::string service = "corvane";
    if (auto s = env("CORVANE_KEYRING_SERVICE"); s && !trim(*s).empty()) service = std::string(trim(*s));
    keyring = std::make_shared<KeyringStore>(service, env);
  }
  std::optional<std::filesystem::path> base;
  // A relative or empty XDG_CONFIG_HOME falls through to HOME: with HOME=/home/u the file backend
  // sits in /home/u/.config/corvane/secrets.
  if (auto x = env("XDG_CONFIG_HOME"); x && std::filesystem::path(*x).is_absolute())
    base = std::filesystem::path(*x);
  else if (auto home = env("HOME"); home && !home->empty())
    base = std::filesystem::path(*home) / ".config";
  std::shared_ptr<SecretBackend> file;
  if (base) file = std::make_shared<FileStore>(*base / "corvane" / "secrets");
  // Without fallback, a failed keyring write is reported to the user instead of moving the secret
  // into the file.
  return SecretStore(std::move(keyring), std::move(file), false);
}

SecretStore SecretStore::in_memory() {
  return SecretStore(std::make_shared<MemoryStore>(MemoryStore::Kind::keyring),
                     std::make_shared<MemoryStore>(MemoryStore::Kind::file), true);
}

// The copy shares the file backend and the limit, and this store keeps using its keyring
// unwrapped.
SecretStore SecretStore::carried_over(std::shared_ptr<SecretBackend> previous) const {
  SecretStore copy = *this;
  if (keyring_) copy.keyring_ = std::make_shared<CarriedOver>(keyring_, std::move(previous));
  return copy;
}

// The key is copied because the read may still run after the caller's view is gone. A late answer
// is simply dropped.
Result<std::optional<std::string>> SecretStore::read_limited(const std::shared_ptr<SecretBackend>& backend,
                                                             std::string_view key) const {
  return run_limited<std::optional<std::string>>([backend, k = std::string(key)] { return backend->read(k); },
                                                 limit_, backend->is_file());
}

// Passes no late handler, so a write that lands after the limit stays; save calls run_limited
// itself for the keyring to get the take-back.
Result<void> SecretStore::write_limited(const std::shared_ptr<SecretBackend>& backend, std::string_view key,
                                        std::string_view value) const {
  return run_limited<void>([backend, k = std::string(key), v = std::string(value)] { return backend->write(k, v); },
                           limit_, backend->is_file());
}

std::expected<CredentialRef, std::string> SecretStore::save(std::string_view key, std::string_view value) const {
  remember_secret(value);
  std::optional<SecretError> keyring_error;
  if (keyring_) {
    auto backend = keyring_;
    std::string k(key);
    // A write that answers after the limit was reported as failed, so it
    // must not leave the secret behind.
    auto take_back = [backend, k](const Result<void>& late) {
      // A late failure stored nothing to remove. After a late success the removal runs on the pool
      // thread with no limit, and its failure can only be logged, as save has already returned.
      if (!late) return;
      if (auto gone = backend->remove(k); !gone)
        log(kTarget)->warn("a late keyring write could not be taken back error={}", gone.error().message);
    };
    auto written = run_limited<void>([backend, k, v = std::string(value)] { return backend->write(k, v); }, limit_,
                                     false, take_back);
    if (written) return CredentialRef{CredentialStore::keyring, std::string(key)};
    keyring_error = written.error();
  }
  // With no keyring the file is the normal target; with a failed keyring it is used only when
  // fallback is allowed. Otherwise control goes on to the error below.
  if (file_ && (!keyring_ || file_fallback_)) {
    if (keyring_error)
      log(kTarget)->warn("OS keyring unavailable; using the development secrets file error={}",
                         keyring_error->message);
    if (auto written = write_limited(file_, key, value); !written) return std::unexpected(written.error().message);
    return CredentialRef{CredentialStore::dev_file, std::string(key)};
  }
  // A keyring that was tried has either returned above or left an error, so no error here means
  // that both backends are absent.
  if (!keyring_error) return std::unexpected(std::string("no secret store is available"));
  return std::unexpected(keyring_error->message +
                         ". Unlock the OS keyring (or set it up) and try again, or, on a machine without one, start Corvane with "
                         "CORVANE_SECRET_STORE=file to keep secrets in the development store (a private file); the "
                         "login was not stored");
}

Result<std::optional<std::string>> SecretStore::read_credential(const CredentialRef& ref) const {
  const auto& backend = backend_of(ref.store);
  if (!backend)
    return std::unexpected(SecretError::unavailable(
        "the " + backend_label(ref.store == CredentialStore::dev_file) + " store is not available"));
  auto value = read_limited(backend, ref.key);
  // Three outcomes pass through: an error, an empty optional for no value, and a value. Only the
  // last has something to remember.
  if (value && *value) remember_secret(**value);
  return value;
}

// The other backend's deletion is queued without waiting, and its failure is only logged. The
// result returned speaks for the named backend alone.
Result<void> SecretStore::remove(const CredentialRef& ref) const {
  const auto& other = backend_of(ref.store == CredentialStore::keyring ? CredentialStore::dev_file
                                                                       : CredentialStore::keyring);
  if (other) {
    boost::asio::post(blocking_pool(), [other, k = ref.key] {
      if (auto gone = other->remove(k); !gone)
        log(kTarget)->warn("a copy of a secret could not be deleted store={} error={}",
                           backend_label(other->is_file()), gone.error().message);
    });
  }
  return remove_from(ref);
}

Result<void> SecretStore::remove_from(const CredentialRef& ref) const {
  const auto& backend = backend_of(ref.store);
  // An absent backend holds nothing to delete, so this counts as success, while read_credential
  // reports the same case as an error.
  if (!backend) return {};
  return run_limited<void>([backend, k = ref.key] { return backend->remove(k); }, limit_, backend->is_file());
}

// Takes the read by value so the secret can be moved out. The error is checked first, since the
// optional exists only in a successful read; advice is appended as it stands and must be a full
// sentence.
std::expected<std::string, SavedSecretError> require_saved_secret(Result<std::optional<std::string>> read,
                                                                const CredentialRef& ref, std::string_view what,
                                                                std::string_view advice) {
  if (!read)
    return std::unexpected(SavedSecretError{SavedSecretError::Kind::unreadable,
                                            fmt::format("The saved {} cannot be read: {}.", what, read.error().message)});
  if (!*read)
    return std::unexpected(SavedSecretError{
        SavedSecretError::Kind::missing,
        fmt::format("The saved {} is missing from the {}. {}", what,
                    backend_label(ref.store == CredentialStore::dev_file), advice)});
  return std::move(**read);
}

std::string credential_location(const SecretStore& secrets, const CredentialRef& ref) {
  const auto& backend = ref.store == CredentialStore::keyring ? secrets.keyring() : secrets.file();
  if (backend) return backend->location(ref.key);
  return ref.store == CredentialStore::keyring ? fmt::format("OS keyring, service corvane, key {}", ref.key)
                                               : fmt::format("development secrets file, key {}", ref.key);
}

}  // namespace corvane::runtime::secrets
