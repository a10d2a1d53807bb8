/*
 * Checks how secrets are saved, read back, removed and handed over, using files in temporary
 * directories, in-memory stores and small fake backends. A SecretStore joins a keyring backend, a
 * file backend, a flag that allows falling back to the file, and a time limit; save answers with a
 * CredentialRef that names the store holding the value, and read_credential follows it. The fakes
 * refuse, stall or alter what they are given, which brings out fallback, timeout and read-back
 * behaviour without a real keyring. Tests of background work wait on promises, not on sleeps.
 */
#include <fstream>
#include <future>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "runtime/redaction.hpp"
#include "runtime/secrets/carried_over.hpp"
#include "runtime/secrets/file_store.hpp"
#include "runtime/secrets/keyring_store.hpp"
#include "runtime/secrets/memory_store.hpp"
#include "runtime/secrets/secret_store.hpp"
#include "runtime/test_support.hpp"

namespace corvane::runtime::secrets {
namespace {
namespace fs = std::filesystem;
using runtime::testing::TempDir;
using namespace std::chrono_literals;

// The lambda keeps its own copy of the map, so the lookup stays valid after this call returns. A
// name that is not in the map gives nullopt, and the real environment is not consulted, so results
// do not depend on the machine.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// lstat describes a link itself rather than its target. The mask keeps the setuid, setgid and
// sticky bits as well as the permissions, so a comparison with 0600 also requires those three to
// be clear.
unsigned mode_of(const fs::path& p) {
  // Zeroed first, so a path that cannot be examined gives mode 0 and fails the comparisons with
  // 0600 and 0700.
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// A backend that fails every call, standing for a keyring that refuses.
class RefusingStore final : public SecretBackend {
 public:
  std::string describe() const override { return "Refusing"; }
  bool is_file() const override { return false; }
  std::expected<std::optional<std::string>, SecretError> read(std::string_view) override { return refuse(); }
  std::expected<void, SecretError> write(std::string_view, std::string_view) override { return refuse(); }
  std::expected<void, SecretError> remove(std::string_view) override { return refuse(); }
  std::string location(std::string_view) const override { return "nowhere"; }

 private:
  // One helper serves all three calls, because std::unexpected converts to the std::expected with
  // an optional string as well as to the one with void.
  static std::unexpected<SecretError> refuse() {
    return std::unexpected(SecretError::unavailable("the OS keyring is not available (locked)"));
  }
};

// A keyring whose writes wait until the test lets them go.
class StallingStore final : public SecretBackend {
 public:
  std::string describe() const override { return "Stalling"; }
  bool is_file() const override { return false; }
  std::expected<std::optional<std::string>, SecretError> read(std::string_view k) override { return inner.read(k); }
  std::expected<void, SecretError> write(std::string_view k, std::string_view v) override {
    // Blocks the calling thread until the test sets release. A promise hands out its future once,
    // so a second write through the same store would throw std::future_error.
    release.get_future().wait();
    return inner.write(k, v);
  }
  std::expected<void, SecretError> remove(std::string_view k) override {
    // The key is erased before the promise is set, so a test that has waited on removed can look
    // into inner and find the result. The promise can be set once, which allows one remove per
    // store.
    auto r = inner.remove(k);
    removed.set_value();
    return r;
  }
  std::string location(std::string_view) const override { return "stalling"; }

  // Public so that tests can seed and inspect the contents directly, without passing the gate in
  // write or setting removed.
  MemoryStore inner{MemoryStore::Kind::keyring};
  std::promise<void> release;
  std::promise<void> removed;
};

TEST(SecretKey, Rule) {
  for (std::string_view ok : {"account.session", "corvane.alerts.discord-webhook", "rithmic.rithmic-test", "a", "A_9"})
    EXPECT_TRUE(is_valid_secret_key(ok)) << ok;
  // Refused are the empty key, a leading dot, a space, both kinds of slash and a non-ASCII letter.
  // Keys become file names in FileStore, so a slash or a leading ".." could otherwise lead out of
  // its directory.
  for (std::string_view bad : {"", ".hidden", "a b", "a/b", "../x", "a\\b", "é"})
    EXPECT_FALSE(is_valid_secret_key(bad)) << bad;
  // Quotes inside the key are escaped in the message, so the key's end stays recognisable.
  EXPECT_EQ(invalid_key_message("a \"b\""), R"("a \"b\"" is not a valid secret key)");
}

TEST(FileStore, WritesExactBytesPrivately) {
  TempDir tmp;
  auto dir = tmp.path() / "corvane" / "secrets";
  FileStore store(dir);
  ASSERT_TRUE(store.write("account.session", "s3cr3t-value\n"));
  auto file = dir / "account.session.secret";
  std::ifstream in(file, std::ios::binary);
  // The trailing line break must come back too: the value is stored byte for byte, with nothing
  // trimmed or added.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "s3cr3t-value\n");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(dir), 0700u);
  // Only the secret is left behind: no temporary files.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // A second write replaces the whole value: the shorter "other" leaves no tail of the first one.
  ASSERT_TRUE(store.write("account.session", "other"));
  EXPECT_EQ(store.read("account.session").value(), std::optional<std::string>("other"));
  ASSERT_TRUE(store.remove("account.session"));
  EXPECT_EQ(store.read("account.session").value(), std::nullopt);
  // Removing a key that was not saved counts as success, so callers need not check for it first.
  EXPECT_TRUE(store.remove("never.saved"));
}

TEST(FileStore, RefusesBadKeysBeforeTouchingDisk) {
  TempDir tmp;
  FileStore store(tmp.path() / "s");
  auto r = store.write("../escape", "v");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, R"("../escape" is not a valid secret key)");
  // Even the store's own directory must be absent, which shows that the key is checked before any
  // directory is created.
  EXPECT_FALSE(fs::exists(tmp.path() / "s"));
}

TEST(FileStore, ReadFailures) {
  TempDir tmp;
  FileStore store(tmp.path());
  // The bytes 0xff and 0xfe cannot occur in UTF-8, so this file can be opened but its content is
  // refused. The error names the directory and not the key.
  std::ofstream(tmp.path() / "bin.secret", std::ios::binary) << "\xff\xfe";
  auto bad = store.read("bin");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "cannot read a secret in " + tmp.path().string() + ": invalid data");
  // A link planted in place of a secret is not followed.
  fs::create_symlink("/etc/hostname", tmp.path() / "link.secret");
  EXPECT_FALSE(store.read("link"));
}

TEST(FileStore, ConcurrentWritesOfOneKeyNeverMix) {
  TempDir tmp;
  FileStore store(tmp.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each thread writes 1000 copies of its own letter, so a value put together from two writes
      // would show a second letter or a wrong length. ASSERT_TRUE returns from the lambda alone;
      // the other threads carry on.
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(store.write("k", std::string(1000, static_cast<char>('a' + t))));
    });
  for (auto& th : threads) th.join();
  // Which thread wins is open. The check takes the first letter as the winner's and requires the
  // other 999 to match it.
  auto v = store.read("k").value().value();
  ASSERT_EQ(v.size(), 1000u);
  EXPECT_EQ(v, std::string(1000, v[0]));
}

TEST(SecretStoreChoice, FromEnvironment) {
  // The keyring is left out for exactly "file"; "File" and " file" keep it. The service name is
  // trimmed, so " work " gives "work" and three spaces give the default "corvane". A relative
  // XDG_CONFIG_HOME is passed over in favour of HOME, and with neither usable there is no secrets
  // directory.
  struct Case {
    std::map<std::string, std::string> env;
    bool keyring;
    std::optional<std::string> service;
    std::optional<fs::path> dir;
  } cases[] = {
      {{{"HOME", "/h"}}, true, "corvane", fs::path("/h/.config/corvane/secrets")},
      {{{"CORVANE_SECRET_STORE", "file"}, {"XDG_CONFIG_HOME", "/cfg"}}, false, {}, fs::path("/cfg/corvane/secrets")},
      {{{"CORVANE_SECRET_STORE", "File"}}, true, "corvane", {}},
      {{{"CORVANE_SECRET_STORE", " file"}}, true, "corvane", {}},
      {{{"CORVANE_KEYRING_SERVICE", "   "}}, true, "corvane", {}},
      {{{"CORVANE_KEYRING_SERVICE", " work "}}, true, "work", {}},
      {{{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}}, true, "corvane", fs::path("/h/.config/corvane/secrets")},
  };
  for (const auto& c : cases) {
    auto store = SecretStore::from_environment(env_of(c.env));
    EXPECT_EQ(store.keyring() != nullptr, c.keyring);
    if (store.keyring()) {
      EXPECT_EQ(store.keyring()->keyring_service(), c.service);
    }
    // Having no file backend and having one without a directory both count as nullopt here, so a
    // row with an empty dir accepts either.
    EXPECT_EQ(store.file() ? store.file()->secrets_dir() : std::nullopt, c.dir);
    EXPECT_FALSE(store.file_fallback());
    EXPECT_EQ(store.limit(), 8s);
  }
}

TEST(SecretStore, NoStoreAtAll) {
  // Choosing the file turns the keyring off, and without HOME or XDG_CONFIG_HOME there is no place
  // for the file, so neither store exists. Reading then names the store that the reference asked
  // for.
  auto store = SecretStore::from_environment(env_of({{"CORVANE_SECRET_STORE", "file"}}));
  EXPECT_EQ(store.save("account.session", "value-12345").error(), "no secret store is available");
  EXPECT_EQ(store.read_credential({CredentialStore::dev_file, "x"}).error().message,
            "the development secrets file store is not available");
  EXPECT_EQ(store.read_credential({CredentialStore::keyring, "x"}).error().message,
            "the OS keyring store is not available");
}

TEST(SecretStore, KeyringWithoutSessionBusIsUnavailable) {
  // The empty environment hides any session bus of the machine running the test, so the outcome is
  // the same on a desktop and on a build server.
  KeyringStore keyring("corvane", env_of({}));
  auto r = keyring.write("k", "v");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, SecretError::Kind::unavailable);
  EXPECT_EQ(r.error().message, "the OS keyring is not available (no D-Bus session bus)");
}

TEST(SecretStore, RefusedKeyringNeverFallsBackToTheFile) {
  TempDir tmp;
  auto file = std::make_shared<FileStore>(tmp.path());
  // A working file store is present, but the last argument forbids falling back to it. The save
  // must therefore fail with the keyring's reason followed by advice, and leave no file behind.
  SecretStore store(std::make_shared<RefusingStore>(), file, false);
  auto r = store.save("rithmic.x", "password-123");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "the OS keyring is not available (locked). Unlock the OS keyring (or set it up) and try again, or, on a "
            "machine without one, start Corvane with CORVANE_SECRET_STORE=file to keep secrets in the development "
            "store (a private file); the login was not stored");
  EXPECT_FALSE(fs::exists(tmp.path() / "rithmic.x.secret"));
}

TEST(SecretStore, FallsBackWhenAllowed) {
  TempDir tmp;
  SecretStore store(std::make_shared<RefusingStore>(), std::make_shared<FileStore>(tmp.path()), true);
  // The reference names dev_file, not the keyring that was tried first, so a later read goes where
  // the value really is.
  EXPECT_EQ(store.save("k", "value-abcdef").value(), (CredentialRef{CredentialStore::dev_file, "k"}));
}

TEST(SecretStore, InMemorySavesToTheKeyringRoleAndScrubs) {
  auto store = SecretStore::in_memory();
  auto ref = store.save("account.session", "very-secret-session");
  ASSERT_TRUE(ref);
  EXPECT_EQ(*ref, (CredentialRef{CredentialStore::keyring, "account.session"}));
  EXPECT_EQ(store.read_credential(*ref).value(), std::optional<std::string>("very-secret-session"));
  // Saving also registers the value for redaction. scrub_redacted is a free function that is not
  // handed the store, so the registered values are shared beyond this object.
  EXPECT_EQ(scrub_redacted("token very-secret-session!"), "token [redacted]!");
  EXPECT_EQ(store.file()->read("account.session").value(), std::nullopt);
}

TEST(SecretStore, DeleteRemovesTheCopyInTheOtherStore) {
  auto keyring = std::make_shared<StallingStore>();
  // Set in advance so that a write through this store would not block. The seeding below goes to
  // inner and does not pass the gate at all.
  keyring->release.set_value();
  auto file = std::make_shared<MemoryStore>(MemoryStore::Kind::file);
  SecretStore store(keyring, file, false);
  // The same key holds different values in the two stores, as after a change of store. Removing
  // the dev_file reference must clear both.
  ASSERT_TRUE(keyring->inner.write("k", "a"));
  ASSERT_TRUE(file->write("k", "b"));
  ASSERT_TRUE(store.remove({CredentialStore::dev_file, "k"}));
  // The copy in the named store is gone as soon as remove returns; the keyring's copy may take
  // longer, so it is checked after the wait.
  EXPECT_EQ(file->read("k").value(), std::nullopt);
  keyring->removed.get_future().wait();  // the copy goes in the background
  EXPECT_EQ(keyring->inner.read("k").value(), std::nullopt);
}

TEST(SecretStore, LateKeyringWriteIsReportedAndTakenBack) {
  auto keyring = std::make_shared<StallingStore>();
  // The limit of 10 ms replaces the default 8 s, and the message shows it as 0.01s. There is no
  // file store to turn to.
  SecretStore store(keyring, nullptr, false, 10ms);
  auto r = store.save("account.session", "late-secret-value");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "the OS keyring did not answer within 0.01s. Unlock the OS keyring (or set it up) and try again, or, on "
            "a machine without one, start Corvane with CORVANE_SECRET_STORE=file to keep secrets in the development "
            "store (a private file); the login was not stored");
  // Released after save has already reported failure, so the write lands late. The store must then
  // remove it, since the caller was told that the login was not stored; waiting on removed keeps
  // the last check from running too early.
  keyring->release.set_value();
  keyring->removed.get_future().wait();
  EXPECT_EQ(keyring->inner.read("account.session").value(), std::nullopt);
}

TEST(CarriedOverStore, MovesSecretsOnFirstRead) {
  auto own = std::make_shared<MemoryStore>(MemoryStore::Kind::keyring);
  auto previous = std::make_shared<MemoryStore>(MemoryStore::Kind::keyring);
  ASSERT_TRUE(previous->write("k", "old"));
  CarriedOver carried(own, previous);
  // The first read finds nothing in own, takes the value from previous, writes it to own and
  // removes the old copy, so afterwards the secret exists in one place. A key in neither store
  // gives an empty result, not an error.
  EXPECT_EQ(carried.read("k").value(), std::optional<std::string>("old"));
  EXPECT_EQ(own->read("k").value(), std::optional<std::string>("old"));
  EXPECT_EQ(previous->read("k").value(), std::nullopt);
  EXPECT_EQ(carried.read("missing").value(), std::nullopt);
}

}  // namespace
}  // namespace corvane::runtime::secrets

#include "runtime/secrets/adopt_secrets.hpp"

namespace corvane::runtime::secrets {
namespace {

// A keyring that keeps something other than what it was given.
class ManglingStore final : public SecretBackend {
 public:
  std::string describe() const override { return "Mangling"; }
  bool is_file() const override { return false; }
  // Write reports success but reading gives this fixed text whatever was written, so the fault
  // shows up when the value is read back and compared.
  std::expected<std::optional<std::string>, SecretError> read(std::string_view) override {
    return std::optional<std::string>("something else");
  }
  std::expected<void, SecretError> write(std::string_view, std::string_view) override { return {}; }
  std::expected<void, SecretError> remove(std::string_view) override { return {}; }
  std::string location(std::string_view) const override { return "mangling"; }
};

TEST(AdoptSecrets, AnswerPerOffer) {
  auto memory = SecretStore::in_memory();
  struct Case {
    // The rows hold copies of memory, while the checks after the loop look through memory itself:
    // copies of a SecretStore share their backends.
    SecretStore store;
    std::string line;
    Ack ack;
  } cases[] = {
      {memory, R"({"key":"account.session","value":"handed-over-1"})", {"account.session", true, std::nullopt}},
      {memory, R"({"key":".x","value":"v"})", {".x", false, R"(".x" is not a valid secret key)"}},
      {memory, R"({"key":"k"})", {"", false, "not a secret handed over"}},
      {memory, R"({"key":"k","value":"v"}  )", {"k", true, std::nullopt}},
      {SecretStore(std::make_shared<RefusingStore>(), nullptr, false), R"({"key":"k","value":"v"})",
       {"k", false, "the OS keyring is not available (locked)"}},
      {SecretStore(std::make_shared<ManglingStore>(), nullptr, false), R"({"key":"k","value":"v"})",
       {"k", false, "it does not read back as it was written"}},
  };
  // An Ack repeats the key, says whether the secret was kept and gives the reason if not. A line
  // without a value is not an offer at all, so its key comes back empty even though the line has
  // one. Spaces after the closing brace are accepted.
  for (const auto& c : cases) EXPECT_EQ(answer_line(c.store, c.line), c.ack) << c.line;
  // The keyring role took the secret; the file role did not.
  EXPECT_EQ(memory.keyring()->read("account.session").value(), std::optional<std::string>("handed-over-1"));
  EXPECT_EQ(memory.file()->read("account.session").value(), std::nullopt);
}

}  // namespace
}  // namespace corvane::runtime::secrets

namespace corvane::runtime::secrets {
namespace {

TEST(RequireSavedSecret, Sentences) {
  const CredentialRef file{CredentialStore::dev_file, "rithmic.x"};
  // A successful read that found nothing is "missing": the sentence names the store from the
  // reference and ends with the caller's advice.
  auto missing = require_saved_secret(std::optional<std::string>{}, file, "login", "Log in again.");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, SavedSecretError::Kind::missing);
  EXPECT_EQ(missing.error().message, "The saved login is missing from the development secrets file. Log in again.");

  // A failed read is "unreadable" instead. The sentence carries the backend's error and leaves out
  // the advice to log in again, because the secret may still be there.
  auto broken = require_saved_secret(std::unexpected(SecretError::failed("the OS keyring failed: bad blob")),
                                     {CredentialStore::keyring, "k"}, "login", "Log in again.");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, SavedSecretError::Kind::unreadable);
  EXPECT_EQ(broken.error().message, "The saved login cannot be read: the OS keyring failed: bad blob.");

  EXPECT_EQ(require_saved_secret(std::optional<std::string>("pw"), file, "login", "x").value(), "pw");
}

}  // namespace
}  // namespace corvane::runtime::secrets
