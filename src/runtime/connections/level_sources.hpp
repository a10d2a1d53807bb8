#pragma once
// The level-source connections: every source of levels the user added from a spec is
// a connection of its own, with its record in the settings row
// "connections.levelSources", the secret it sends in the secret store under
// "levels.{id}", and its provider registered with the intel hub through the
// connection set. `restore` connects the saved sources again at start; a record of a
// source an earlier build had built in comes back as a placeholder.
//
// The connected-source table (id -> record of every provider this service registered)
// is behind its own asynchronous lock, held only for a look-up, a removal or a
// check-and-insert with the hub registration. Adding and removing a source also hold
// a second asynchronous lock from start to end, and each change of the saved list is
// one read-modify-write transaction, so neither a concurrent add nor a remove loses a
// record. Settings and secret-store calls run on the blocking pool.
//
// What a restart loses: the table, rebuilt from the saved records by `restore`.
//
// Threading: shared by the tools, the connections service and the start-up task;
// every member is safe from any thread. Coroutines run on the runtime's executor.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "host/tool.hpp"
#include "intel/drafts/source_drafts.hpp"
#include "intel/hub/intel_provider.hpp"
#include "intel/io/test_source_output.hpp"
#include "intel/source/http/http_transport.hpp"
#include "intel/source/provider/contract_lookup.hpp"
#include "intel/source/provider/raw_answer_store.hpp"
#include "runtime/connections/connection_set.hpp"
#include "runtime/connections/level_source_records.hpp"
#include "runtime/secrets/secret_store.hpp"
#include "store/store.hpp"

namespace corvane::runtime::connections {

struct LevelSourcesParts {
  std::shared_ptr<ConnectionSet> set;  // with its intel hub
  std::optional<store::Store> db;               // required
  std::optional<secrets::SecretStore> secrets;  // required
  async::BlockingPool* blocking = nullptr;
  std::shared_ptr<async::Clock> clock;
  // What a provider is built with besides its spec and secret.
  std::shared_ptr<const intel::HttpTransport> transport;
  std::shared_ptr<intel::RawAnswerStore> raw_answers;  // none: raw answers are not kept
  std::shared_ptr<intel::ContractLookup> contracts;    // none: roots from contract codes
  std::shared_ptr<intel::SourceDrafts> drafts;         // none: no drafts are kept
};

class LevelSources {
 public:
  explicit LevelSources(LevelSourcesParts parts);

  // The saved records; an absent row is none, and a row that does not read (or a record
  // in it) is none too, after a warning.
  boost::asio::awaitable<std::vector<SourceRecord>> load_records();
  // Registers the provider with the hub and enters it in the table; `conflict` when the
  // id is in the table or the hub already.
  boost::asio::awaitable<std::expected<void, host::ToolErrorInfo>> register_provider(
      SourceRecord record, std::shared_ptr<intel::IntelProvider> provider);
  // Adds a source from its spec, or replaces the source of the same id, with its secret.
  host::ToolFuture<LevelSourceAddOutput> add(AddLevelSourceInput input);
  // The dry run of a spec with the given secret only; keeps and reads nothing saved.
  boost::asio::awaitable<intel::io::TestSourceOutput> test(TestLevelSourceInput input);
  // Connects the saved sources again; never fails, each record's failure is logged.
  boost::asio::awaitable<void> restore();

  // Whether the id names a level source: connected by this service, or saved.
  boost::asio::awaitable<bool> holds(std::string id);
  // The saved secrets of the saved sources, in saved order (never a value).
  boost::asio::awaitable<std::vector<CredentialInfo>> credentials();
  // A dry run of the saved source of that id with its saved secret; none when no source
  // of that id is saved.
  boost::asio::awaitable<std::optional<ConnectionsTestOutput>> test_saved(std::string id);
  // Takes a level source out for good: provider, secret, record.
  host::ToolFuture<ConnectionsRemoveOutput> remove(std::string id);

 private:
  using Records = std::vector<SourceRecord>;
  template <class F>
  boost::asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> blocking(F f);
  // The saved list, or why it does not read (absent: empty).
  boost::asio::awaitable<std::expected<Records, std::string>> read_records();
  // One transaction over the saved list: `change` edits it; answers the failure's text.
  boost::asio::awaitable<std::optional<std::string>> change_records(std::function<void(Records&)> change);
  boost::asio::awaitable<std::optional<std::string>> read_secret(core::CredentialRef ref);
  boost::asio::awaitable<std::expected<std::string, secrets::SavedSecretError>> saved_secret(core::CredentialRef ref);
  // Answers the store's text on failure.
  boost::asio::awaitable<std::optional<std::string>> delete_secret(core::CredentialRef ref);
  std::expected<std::shared_ptr<intel::IntelProvider>, std::vector<std::string>> build(
      const intel::LevelSourceSpec& spec, std::optional<std::string> secret) const;
  boost::asio::awaitable<void> restore_one(const SourceRecord& record);

  LevelSourcesParts parts_;
  store::Store db_;
  secrets::SecretStore secrets_;
  async::AsyncMutex changes_lock_;  // held across a whole add or remove
  async::AsyncMutex table_lock_;
  std::map<std::string, SourceRecord, std::less<>> table_;  // under table_lock_
};

}  // namespace corvane::runtime::connections
