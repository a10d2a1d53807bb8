/*
 * Connects sources of levels and keeps three places in step: the saved list, the secret store and
 * the live providers, which are entered in both the hub and the table. An add builds the provider
 * first, then writes the secret, then the record, and only then swaps the live provider, so an
 * early failure leaves the running source alone. Start-up goes the other way, from saved records
 * to secrets to providers. Adds and removals take `changes_lock_` first and `table_lock_` briefly
 * inside it; keep that order.
 */
#include "runtime/connections/level_sources.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json/json.hpp"
#include "core/text.hpp"
#include "intel/source/provider/dry_run.hpp"
#include "intel/source/provider/level_source_provider.hpp"
#include "intel/source/provider/placeholder_provider.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/redaction.hpp"
#include "runtime/settings/module_state_jobs.hpp"
#include "store/settings_repo.hpp"

namespace corvane::runtime::connections {

namespace {

using host::ToolErrorCode;
using host::ToolErrorInfo;

constexpr std::string_view kTarget = "corvane_runtime::level_sources";
// Shared by the early check in `add` and by `change_records`, so an unreadable list gives the same
// words wherever it is noticed.
constexpr std::string_view kUnreadableList = "the saved level sources do not read";

auto logger() { return log(kTarget); }

ToolErrorInfo error(ToolErrorCode code, std::string message) { return ToolErrorInfo(code, std::move(message)); }

// A given secret trimmed; blank is none. A secret kept is scrubbed from reports and logs.
std::optional<std::string> given_secret(const std::optional<std::string>& secret) {
  // For example, "  abc " becomes "abc", and "   " counts as no secret, which lets an edit fall
  // back to the saved one. The value is remembered for scrubbing before a caller can use it.
  if (!secret) return std::nullopt;
  auto trimmed = core::trim_unicode_whitespace(*secret);
  if (trimmed.empty()) return std::nullopt;
  remember_secret(trimmed);
  return std::string(trimmed);
}

std::string joined(const std::vector<std::string>& problems) { return fmt::format("{}", fmt::join(problems, "; ")); }

}  // namespace

// `parts_` is declared before `db_` and `secrets_`, so it is initialised first and the other two
// copy from it, not from the moved-from argument. Both optionals must hold a value, since they are
// dereferenced here.
LevelSources::LevelSources(LevelSourcesParts parts)
    : parts_(std::move(parts)), db_(*parts_.db), secrets_(*parts_.secrets) {}

// The outer expected tells whether the task itself ran; the job's own result, which may be another
// expected, sits inside. Callers therefore test `!done` before `!*done`, and report the two
// failures separately where the difference matters.
template <class F>
boost::asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> LevelSources::blocking(F f) {
  auto done = co_await async::try_spawn_blocking(*parts_.blocking, std::move(f));
  if (!done) co_return std::unexpected("the blocking task failed: " + done.error());
  co_return std::move(done);
}

// An absent row is an empty list, but a row that fails to decode is an error, so that `add` can
// refuse to write over it. Both error texts have the form "what: why", which `load_records` relies
// on.
boost::asio::awaitable<std::expected<LevelSources::Records, std::string>> LevelSources::read_records() {
  auto read = co_await settings::read_module_state(*parts_.blocking, db_,
                                                   std::string(settings::module_state::kLevelSources));
  if (!read) co_return std::unexpected("cannot read level source records: " + read.error().to_string());
  if (!*read) co_return Records{};
  auto decoded = core::json::from_value<Records>(**read);
  if (!decoded) co_return std::unexpected("ignoring unreadable level source records: " + decoded.error().to_string());
  co_return std::move(*decoded);
}

boost::asio::awaitable<std::vector<SourceRecord>> LevelSources::load_records() {
  auto read = co_await read_records();
  if (read) co_return std::move(*read);
  // The two texts of the reader: the row cannot be read, or it does not read.
  const auto colon = read.error().find(": ");
  // Splits "cannot read level source records: why" into the message and its cause, skipping the
  // two characters of the separator. An error text without ": " would break this: `npos + 2` wraps
  // round to 1.
  logger()->warn("{} error={}", read.error().substr(0, colon), read.error().substr(colon + 2));
  co_return Records{};
}

// An empty answer means success and a text means failure, the reverse of an expected. The change
// runs on the blocking pool while the caller is suspended, so it may refer to the caller's locals
// but must not await anything.
boost::asio::awaitable<std::optional<std::string>> LevelSources::change_records(std::function<void(Records&)> change) {
  auto db = db_;
  const auto now_ns = parts_.clock->utc_now().ns;
  // Each job is named before it is awaited: g++ 12 destroys a temporary lambda's captures
  // twice when it is built inside a co_await.
  auto job = [db, now_ns, change = std::move(change)]() -> std::optional<std::string> {
    store::SettingsRepo repo(db);
    auto written = repo.update_json<Records>(settings::module_state::kLevelSources, now_ns, change);
    if (written) return std::nullopt;
    if (written.error().is<store::StoreError::Json>())
      return "cannot save the source: " + std::string(kUnreadableList);
    return "cannot save the source: " + written.error().to_string();
  };
  auto done = co_await blocking(std::move(job));
  if (!done) co_return std::move(done.error());
  co_return std::move(*done);
}

// Folds a failed task, a failed store read and an absent secret into none, one dereference for
// each layer. Use `saved_secret` where the caller must tell these apart.
boost::asio::awaitable<std::optional<std::string>> LevelSources::read_secret(core::CredentialRef ref) {
  auto secrets = secrets_;
  auto job = [secrets, ref] { return secrets.read_credential(ref); };
  auto read = co_await blocking(std::move(job));
  if (!read || !*read || !**read) co_return std::nullopt;
  co_return std::move(***read);
}

// None means the removal succeeded; either kind of failure comes back as text, for the callers to
// log.
boost::asio::awaitable<std::optional<std::string>> LevelSources::delete_secret(core::CredentialRef ref) {
  auto secrets = secrets_;
  auto job = [secrets, ref] { return secrets.remove(ref); };
  auto removed = co_await blocking(std::move(job));
  if (!removed) co_return std::move(removed.error());
  if (!*removed) co_return removed->error().message;
  co_return std::nullopt;
}

// Makes the provider without registering it, so callers can reject a bad spec before they change
// anything. On failure it gives the list of problems, which callers join with "; ".
std::expected<std::shared_ptr<intel::IntelProvider>, std::vector<std::string>> LevelSources::build(
    const intel::LevelSourceSpec& spec, std::optional<std::string> secret) const {
  intel::LevelSourceParts parts;
  parts.spec = spec;
  parts.secret = std::move(secret);
  parts.transport = parts_.transport;
  parts.clock = parts_.clock;
  parts.raw_answers = parts_.raw_answers;
  parts.contracts = parts_.contracts;
  auto made = intel::LevelSourceProvider::create(std::move(parts));
  if (!made) return std::unexpected(std::move(made.error()));
  return std::shared_ptr<intel::IntelProvider>(std::move(*made));
}

boost::asio::awaitable<std::expected<void, ToolErrorInfo>> LevelSources::register_provider(
    SourceRecord record, std::shared_ptr<intel::IntelProvider> provider) {
  // The id is copied out first because the provider is moved into the hub below, while the id is
  // still needed for the error text and the table key.
  const std::string id = provider->id();
  auto guard = co_await table_lock_.lock();
  if (table_.contains(id))
    co_return std::unexpected(error(ToolErrorCode::conflict, provider->name() + " is already connected"));
  // A true answer means the hub refused the id. The hub is asked before the table is written, so a
  // refusal leaves no table entry behind; the lock covers both steps, so two calls cannot both
  // pass the check for one id.
  if (parts_.set->add_intel(std::move(provider)))
    co_return std::unexpected(
        error(ToolErrorCode::conflict, fmt::format("an intelligence provider with id {} is already connected", id)));
  table_.insert_or_assign(id, std::move(record));
  co_return std::expected<void, ToolErrorInfo>{};
}

host::ToolFuture<LevelSourceAddOutput> LevelSources::add(AddLevelSourceInput input) {
  auto secret = given_secret(input.secret);
  const intel::LevelSourceSpec& spec = input.spec;
  const std::string id = spec.id;
  // Held to the end, so the list read below, the secret and the saved record cannot be changed by
  // another add or remove in between.
  auto changing = co_await changes_lock_.lock();

  // A provider of this id that this service did not register belongs to something else.
  if (parts_.set->intel_hub() && parts_.set->intel_hub()->provider(id)) {
    auto guard = co_await table_lock_.lock();
    if (!table_.contains(id))
      co_return std::unexpected(
          error(ToolErrorCode::conflict, fmt::format("a source with id {} is already connected", id)));
  }

  // An unreadable list is refused rather than overwritten with this one record.
  auto saved = co_await read_records();
  if (!saved)
    co_return std::unexpected(error(ToolErrorCode::internal, "cannot save the source: " + std::string(kUnreadableList)));

  // An edit that gives no secret reuses the one of the first saved record with this id. If there
  // is none, or it cannot be read, the provider is built without a secret and `build` decides
  // whether the spec allows that.
  if (spec.auth && !secret) {
    for (const auto& record : *saved) {
      if (record.id != id) continue;
      if (record.credential) secret = co_await read_secret(*record.credential);
      break;
    }
  }

  // Built before the secret is written, so an invalid spec ends the call with the store, the list
  // and the live source untouched.
  auto provider = build(spec, secret);
  if (!provider) co_return std::unexpected(error(ToolErrorCode::invalid_input, joined(provider.error())));

  std::optional<core::CredentialRef> ref;
  // What the secret's key held before this call, to put back when the save fails.
  std::optional<std::pair<core::CredentialRef, std::string>> overwritten;
  const std::string key = level_source_secret_key(id);
  // Without `auth` in the spec, a given secret is not stored: `ref` stays empty, and so do the
  // record's credential and `stored_in`.
  if (spec.auth && secret) {
    for (const auto& record : *saved)
      if (record.id == id && record.credential && record.credential->key == key) {
        // The old value has to be read before the save below, which may write over it under the
        // same key.
        if (auto old = co_await read_secret(*record.credential)) overwritten.emplace(*record.credential, *old);
        break;
      }
    auto secrets = secrets_;
    auto job = [secrets, key, value = *secret] { return secrets.save(key, value); };
    auto written = co_await blocking(std::move(job));
    if (!written || !*written) {
      std::string why = written ? written->error() : written.error();
      co_return std::unexpected(
          error(ToolErrorCode::unavailable, "The secret cannot be kept: " + why).with_retryable(true));
    }
    // Keeps the reference the store returned, since the store that took the secret matters to the
    // undo and to the clean-up further down.
    ref = **written;
  }

  // Field by field: g++ 12 destroys a braced initialiser's temporaries twice in a coroutine.
  SourceRecord record;
  record.id = id;
  record.kind = kSpecSourceKind;
  record.display_name = spec.name;
  record.spec = spec;
  record.credential = ref;
  Records replaced;
  auto failure = co_await change_records([&record, &replaced](Records& list) {
    // Cleared on entry so that `replaced` holds the result of one run only, should the change be
    // run again.
    replaced.clear();
    Records kept;
    // Sorts every record of this id out of the list, duplicates included. With ids [a, b, a] and a
    // new a, `replaced` gets both old ones and the list becomes [b, a], so an edited source moves
    // to the end.
    for (auto& r : list) (r.id == record.id ? replaced : kept).push_back(std::move(r));
    kept.push_back(record);
    list = std::move(kept);
  });
  if (failure) {
    if (ref) {
      std::optional<std::string> undo_failure;
      // The old value is put back only if it sat in the very place just written. If it was in the
      // keyring and the new one went to the file, the references differ: the old secret is still
      // intact, and only the new copy is deleted.
      if (overwritten && overwritten->first == *ref) {
        auto secrets = secrets_;
        std::shared_ptr<secrets::SecretBackend> backend =
            ref->store == core::CredentialStore::keyring ? secrets.keyring() : secrets.file();
        auto job = [secrets, backend, key, value = overwritten->second] {
          return secrets.write_limited(backend, key, value);
        };
        auto put = co_await blocking(std::move(job));
        if (!put) undo_failure = put.error();
        else if (!*put) undo_failure = put->error().message;
      } else {
        undo_failure = co_await delete_secret(*ref);
      }
      if (undo_failure)
        logger()->warn("the secret of a source that was not saved could not be deleted source={} error={}", id,
                       *undo_failure);
    }
    // The caller gets the reason the save failed; a failed undo is only logged.
    co_return std::unexpected(error(ToolErrorCode::internal, std::move(*failure)));
  }

  // The old provider leaves the table and the hub now, after the save, because `register_provider`
  // answers `conflict` while the id is in either. The inner block frees the table lock, which that
  // call takes again.
  bool was_there = false;
  {
    auto guard = co_await table_lock_.lock();
    if (auto it = table_.find(id); it != table_.end()) {
      table_.erase(it);
      was_there = true;
    }
  }
  if (was_there) parts_.set->remove_intel(id);

  for (const auto& old : replaced) {
    // A credential equal to `ref` now holds the new secret and must stay. If the edited spec
    // dropped its `auth`, `ref` is empty, so no old credential matches and each one is deleted.
    if (!old.credential || old.credential == ref) continue;
    if (auto drop = co_await delete_secret(*old.credential))
      logger()->warn("the replaced secret could not be deleted source={} error={}", id, *drop);
  }

  if (auto registered = co_await register_provider(record, std::move(*provider)); !registered)
    co_return std::unexpected(std::move(registered.error()));
  logger()->info("level source added source={}", id);

  if (parts_.drafts) {
    if (auto discarded = co_await parts_.drafts->discard(id); !discarded)
      logger()->warn("the source's draft could not be discarded source={} error={}", id, discarded.error());
  }

  // The table lock is not held here, so the connection may be gone from the set by now; that is
  // answered as an error.
  auto info = parts_.set->info(id);
  if (!info) co_return std::unexpected(error(ToolErrorCode::internal, "the source vanished after it was added"));
  std::optional<core::CredentialStore> stored_in;
  if (ref) stored_in = ref->store;
  co_return LevelSourceAddOutput{std::move(*info), stored_in};
}

boost::asio::awaitable<intel::io::TestSourceOutput> LevelSources::test(TestLevelSourceInput input) {
  // Takes no lock and registers nothing. Unlike `build`, it does not pass on the raw answer store
  // or the contract look-up.
  intel::DryRun run;
  run.spec = std::move(input.spec);
  run.secret = given_secret(input.secret);
  run.transport = parts_.transport;
  run.instrument = std::move(input.instrument);
  run.samples = std::move(input.samples);
  run.clock = parts_.clock;
  co_return co_await intel::test_source(std::move(run));
}

boost::asio::awaitable<void> LevelSources::restore_one(const SourceRecord& record) {
  const std::string& id = record.id;
  if (record.kind != kSpecSourceKind || !record.spec) {
    // The placeholder is entered in the table like a real provider, so a later `add` with the same
    // id recognises it as this service's own and replaces it.
    auto placeholder = std::make_shared<intel::PlaceholderProvider>(id, record.display_name,
                                                                    record.credential.has_value(),
                                                                    parts_.clock->utc_now());
    if (auto registered = co_await register_provider(record, std::move(placeholder)); !registered)
      logger()->warn("a retired level source is not shown source={} error={}", id, registered.error().message);
    else
      logger()->warn("a level source saved as a built-in waits to be added again source={}", id);
    co_return;
  }
  std::optional<std::string> secret;
  if (record.credential) {
    auto secrets = secrets_;
    auto ref = *record.credential;
    // Reads the store directly and not through `read_secret`, because a failed read and a missing
    // secret get different warnings. Both leave the source unconnected but its record saved.
    auto job = [secrets, ref] { return secrets.read_credential(ref); };
  auto read = co_await blocking(std::move(job));
    if (!read || !*read) {
      logger()->warn("a level source's secret cannot be read source={} error={}", id,
                     read ? (*read).error().message : read.error());
      co_return;
    }
    if (!**read) {
      logger()->warn("a level source's secret is missing; add it again source={} store={}", id,
                     store_words(ref.store));
      co_return;
    }
    secret = std::move(***read);
    remember_secret(*secret);
  }
  auto provider = build(*record.spec, std::move(secret));
  if (!provider) {
    logger()->warn("level source not connected source={} error={}", id, joined(provider.error()));
    co_return;
  }
  if (auto registered = co_await register_provider(record, std::move(*provider)); !registered) {
    logger()->warn("level source not connected source={} error={}", id, registered.error().message);
    co_return;
  }
  logger()->info("level source connected source={}", id);
}

boost::asio::awaitable<void> LevelSources::restore() {
  // Records are connected one after another in saved order, so if two share an id the first wins
  // and the second is logged as a conflict.
  for (const auto& record : co_await load_records()) co_await restore_one(record);
}

boost::asio::awaitable<std::expected<std::string, secrets::SavedSecretError>> LevelSources::saved_secret(
    core::CredentialRef ref) {
  auto secrets = secrets_;
  auto job = [secrets, ref] { return secrets.read_credential(ref); };
  auto read = co_await blocking(std::move(job));
  if (!read) co_return std::unexpected(secrets::SavedSecretError{secrets::SavedSecretError::Kind::unreadable,
                                                                 "The saved secret cannot be read: " + read.error()});
  // The error keeps its kind, from which `credentials` tells a missing secret from an unreadable
  // one.
  co_return secrets::require_saved_secret(std::move(*read), ref, "secret", "Add the source again.");
}

boost::asio::awaitable<std::vector<CredentialInfo>> LevelSources::credentials() {
  std::vector<CredentialInfo> out;
  for (const auto& record : co_await load_records()) {
    if (!record.credential) continue;
    const auto& ref = *record.credential;
    // Each secret is really read to learn its state, but only the state and the error message go
    // into the report.
    auto secret = co_await saved_secret(ref);
    CredentialInfo info;
    info.connection_id = record.id;
    info.kind = CredentialKind::level_source;
    info.name = record.display_name;
    info.store = ref.store;
    info.location = secrets::credential_location(secrets_, ref);
    if (secret) {
      info.state = CredentialState::stored;
    } else {
      info.state = secret.error().kind == secrets::SavedSecretError::Kind::missing ? CredentialState::missing
                                                                                   : CredentialState::unreadable;
      info.message = secret.error().message;
    }
    out.push_back(std::move(info));
  }
  co_return out;
}

boost::asio::awaitable<std::optional<ConnectionsTestOutput>> LevelSources::test_saved(std::string id) {
  auto records = co_await load_records();
  auto record = std::ranges::find_if(records, [&](const SourceRecord& r) { return r.id == id; });
  if (record == records.end()) co_return std::nullopt;
  const std::string& name = record->display_name;
  if (record->kind != kSpecSourceKind || !record->spec) {
    // This placeholder is made just for its message and is never registered, so the credential
    // flag and the time are fillers.
    const intel::PlaceholderProvider retired(record->id, name, false, core::Timestamp{});
    co_return ConnectionsTestOutput{false, retired.message()};
  }
  std::optional<std::string> secret;
  if (record->credential) {
    auto read = co_await saved_secret(*record->credential);
    // A secret that cannot be had is a failed test with a reason; an empty answer is kept for an
    // id that is not saved.
    if (!read) co_return ConnectionsTestOutput{false, read.error().message};
    remember_secret(*read);
    secret = std::move(*read);
  }
  intel::DryRun run;
  run.spec = *record->spec;
  run.secret = std::move(secret);
  run.transport = parts_.transport;
  run.clock = parts_.clock;
  auto tested = co_await intel::test_source(std::move(run));
  std::size_t count = 0;
  // Adds up the levels of all requests: 3 and 4 are reported as "7 levels", a single one as "1
  // level".
  for (const auto& request : tested.requests) count += request.levels.size();
  if (tested.ok)
    co_return ConnectionsTestOutput{
        true, fmt::format("{} answered with its saved secret: {} level{}.", name, count, count == 1 ? "" : "s")};
  if (tested.problems.empty()) co_return ConnectionsTestOutput{false, fmt::format("{} gave no levels.", name)};
  co_return ConnectionsTestOutput{false, joined(tested.problems)};
}

boost::asio::awaitable<bool> LevelSources::holds(std::string id) {
  {
    auto guard = co_await table_lock_.lock();
    if (table_.contains(id)) co_return true;
  }
  // Also finds sources that are saved but not connected, such as one whose secret was missing at
  // start. The table lock is released before this slower read.
  for (const auto& record : co_await load_records())
    if (record.id == id) co_return true;
  co_return false;
}

host::ToolFuture<ConnectionsRemoveOutput> LevelSources::remove(std::string id) {
  auto changing = co_await changes_lock_.lock();
  std::optional<SourceRecord> connected;
  {
    auto guard = co_await table_lock_.lock();
    if (auto it = table_.find(id); it != table_.end()) {
      connected = std::move(it->second);
      table_.erase(it);
    }
  }
  std::optional<SourceRecord> saved;
  for (auto& record : co_await load_records())
    if (record.id == id) {
      saved = std::move(record);
      break;
    }
  // An unknown id is a normal answer of false, not an error.
  if (!connected && !saved) co_return ConnectionsRemoveOutput{false};

  parts_.set->remove_intel(id);
  // The saved record's credential is preferred; the table's copy serves when the list has no such
  // record or could not be read.
  const auto& named = saved ? saved->credential : connected->credential;
  if (named) {
    if (auto drop = co_await delete_secret(*named))
      logger()->warn("the source's secret could not be deleted source={} error={}", id, *drop);
  }
  // The record goes last. If this fails, it is still in the list, so calling remove again finds it
  // and can finish the job.
  if (saved) {
    auto failure = co_await change_records([&id](Records& list) {
      auto first = std::find_if(list.begin(), list.end(), [&](const SourceRecord& r) { return r.id == id; });
      if (first != list.end()) list.erase(first);
    });
    if (failure) co_return std::unexpected(error(ToolErrorCode::internal, std::move(*failure)));
  }
  logger()->info("level source removed source={}", id);
  co_return ConnectionsRemoveOutput{true};
}

}  // namespace corvane::runtime::connections
