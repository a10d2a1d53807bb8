// The level-source connections over a temporary database, a scripted keyring and the
// intel hub: adding (secrets trimmed, kept or refused, ids that belong to others, the
// undo of a failed save), restoring at start, removing, the saved secrets' listing and
// test, and the dry run that keeps nothing.
#include <gtest/gtest.h>

#include <sstream>

#include <boost/asio/io_context.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "intel/hub/intel_hub.hpp"
#include "intel/source/provider/placeholder_provider.hpp"
#include "runtime/connections/connections_start.hpp"
#include "store/sqlite.hpp"
#include "store/store.hpp"
#include "support/io_loop.hpp"
#include "support/runtime_log.hpp"
#include "support/settings_rows.hpp"
#include "support/scripted_secrets.hpp"
#include "runtime/test_support.hpp"

namespace corvane::runtime::connections {
namespace {

namespace asio = boost::asio;
using host::ToolErrorCode;

constexpr std::string_view kSecret = "sk-live-0123456789";
// The key is "levels." followed by the spec's id, so two sources with different ids never share a
// secret.
constexpr std::string_view kKey = "levels.acme-levels";

// A spec whose `auth` is the Authorization header; `open` drops it.
intel::LevelSourceSpec acme(bool open = false, std::string name = "Acme levels") {
  // The name is pasted into the JSON as it is, so it must hold nothing that needs escaping.
  // Dropping the whole auth object is what makes a spec that sends no secret.
  std::string text = R"({"version":1,"id":"acme-levels","name":")" + name +
                     R"(","vendor":"Acme","baseUrl":"https://levels.example/v1",)" +
                     (open ? "" : R"("auth":{"in":"header","name":"Authorization","prefix":"Bearer "},)") +
                     R"("instruments":[{"root":"NQ","ticker":"NDX"}],
      "requests":[{"id":"classic","package":"Classic","path":"/{ticker}/classic",
                   "fields":[{"field":"zero_gamma"},{"field":"call_wall"}]}]})";
  auto spec = core::json::from_text<intel::LevelSourceSpec>(text);
  EXPECT_TRUE(spec) << spec.error().to_string();
  return *spec;
}

// Database, keyring and clock last for the whole test, while the service and the hub are made anew
// by build(). A second build() is thus a new start that knows only what was saved.
class LevelConnections : public ::testing::Test {
 protected:
  LevelConnections() : db(*store::Store::open_temp()) {
    // The mark comes before build(), so lines written while the service is being built count as
    // this test's own.
    if (log) log->mark();
    build();
  }

  void build() {
    ConnectionsOptions options;
    options.db = db;
    options.secrets = secrets;
    options.clock = clock;
    options.executor = io.get_executor();
    options.blocking = &pool;
    c = build_connections(std::move(options));
    // A fresh hub each time: after a rebuild it holds no provider until restore() puts one there.
    hub = std::make_shared<intel::IntelHub>();
    c.set->set_intel_hub(hub);
    LevelSourcesParts parts;
    parts.db = db;
    parts.secrets = secrets;
    parts.blocking = &pool;
    parts.clock = clock;
    parts.transport = std::make_shared<intel::OfflineTransport>();
    use_level_sources(c, std::move(parts));
  }
  // The lines of the runtime's log written since the test began that hold `part`.
  std::vector<std::string> logged(std::string_view part) const {
    // Without a log the result is empty, so a test that expects a line then fails and does not
    // pass by chance. The match is within single lines, so `part` must not span two.
    std::vector<std::string> out;
    if (!log) return out;
    std::istringstream lines(log->since_mark());
    for (std::string line; std::getline(lines, line);)
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  template <class T>
  T run(asio::awaitable<T> op) {
    return corvane::testing::run_task(io, std::move(op));
  }
  host::ToolResult<LevelSourceAddOutput> add(intel::LevelSourceSpec spec, std::optional<std::string> secret) {
    return run(c.level_sources->add({std::move(spec), std::move(secret)}));
  }
  std::string row() { return corvane::testing::settings_row(db, "connections.levelSources"); }
  void exec(const std::string& sql) { ASSERT_TRUE(corvane::testing::exec_sql(db, sql)); }
  // Writes the row behind the service's back, whether or not one exists. The JSON goes between
  // single quotes in the SQL, so it must not contain any.
  void save_row(const std::string& json) {
    exec("INSERT OR REPLACE INTO settings(key, value, updated_at) VALUES ('connections.levelSources', '" + json +
         "', 0)");
  }
  // The id given here is the record's own. The spec and the credential inside are those of
  // acme-levels whatever the id, and each becomes null when left out.
  std::string record_json(std::string_view id, std::string_view kind, bool with_spec, bool with_credential) {
    auto spec = core::json::to_text(acme());
    return fmt::format(R"({{"id":"{}","kind":"{}","displayName":"Acme levels","spec":{},"credential":{}}})", id, kind,
                       with_spec ? spec : "null",
                       with_credential ? R"({"store":"keyring","key":"levels.acme-levels"})" : "null");
  }

  corvane::testing::RuntimeLog* log = corvane::testing::RuntimeLog::open();
  asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  async::BlockingPool pool{2};
  store::Store db;
  // Tests keep this pointer to read a secret directly and to count writes, past the store that the
  // service uses.
  std::shared_ptr<corvane::testing::ScriptedSecrets> keyring =
      std::make_shared<corvane::testing::ScriptedSecrets>(false);
  // Takes a copy of the keyring pointer, so it has to be declared after it.
  secrets::SecretStore secrets{keyring, nullptr, false};
  std::shared_ptr<intel::IntelHub> hub;
  Connections c;
};

TEST_F(LevelConnections, AddedSourceIsListedAndItsSecretIsKeptApart) {
  auto added = add(acme(), "  " + std::string(kSecret) + "\n");
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->stored_in, core::CredentialStore::keyring);
  EXPECT_EQ(added->connection.kind, core::ProviderKind::intelligence);
  // A level source has no on and off switch, so the field stays empty, where a saved Rithmic login
  // has true or false.
  EXPECT_EQ(added->connection.enabled, std::nullopt);
  EXPECT_EQ(keyring->value(std::string(kKey)), kSecret);  // trimmed
  ASSERT_TRUE(hub->provider("acme-levels"));
  // The settings row must name the place of the secret and never its text.
  EXPECT_EQ(row().find(kSecret), std::string::npos);
  EXPECT_NE(row().find(R"("credential":{"store":"keyring","key":"levels.acme-levels"})"), std::string::npos) << row();
  const auto listed = c.set->list();
  ASSERT_EQ(listed.connections.size(), 1u);
  EXPECT_EQ(listed.connections[0].id, "acme-levels");

  // Re-adding without a secret keeps the saved one; the record is replaced, not doubled.
  auto again = add(acme(false, "Acme levels 2"), std::nullopt);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->stored_in, core::CredentialStore::keyring);
  EXPECT_EQ(again->connection.display_name, "Acme levels 2");
  // The new spec still sends a secret, so giving none means "use the one already saved" and not
  // "send none".
  EXPECT_EQ(keyring->value(std::string(kKey)), kSecret);
  auto records = run(c.level_sources->load_records());
  // A record is found by its id, so the changed name replaces the old record and adds no second.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].display_name, "Acme levels 2");
}

TEST_F(LevelConnections, SecretsThatAreNoneAndOpenSpecs) {
  struct Case {
    const char* what;
    bool open;
    std::optional<std::string> secret;
    bool ok;
  };
  // The two refused cases come first because they expect an empty row, and the accepted one writes
  // it. A secret of spaces and a tab is trimmed to nothing and so treated like no secret.
  const Case cases[] = {
      {"no secret", false, std::nullopt, false},
      {"a secret of spaces", false, std::string(" \t "), false},
      {"a secret for an open spec", true, std::string(kSecret), true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto added = add(acme(k.open), k.secret);
    if (!k.ok) {
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error().code, ToolErrorCode::invalid_input);
      EXPECT_EQ(added.error().message, "the spec sends a secret: give it one");
      EXPECT_EQ(row(), "");
    } else {
      ASSERT_TRUE(added) << added.error().message;
      // The secret was offered but the spec has no use for it: the add succeeds, no store is
      // named, and the record's credential is null.
      EXPECT_EQ(added->stored_in, std::nullopt);
      EXPECT_NE(row().find(R"("credential":null)"), std::string::npos) << row();
    }
    // Holds for all three cases, so neither a refusal nor an unneeded secret touches the keyring.
    EXPECT_EQ(keyring->writes(), 0);
  }
}

TEST_F(LevelConnections, AnIdHeldByAnotherProviderIsRefused) {
  // The provider is put straight into the hub and has no record, so the conflict must be found by
  // asking the hub and not the saved list.
  ASSERT_TRUE(hub->add(std::make_shared<intel::PlaceholderProvider>("acme-levels", "Built in", false,
                                                                     core::Timestamp{})));
  auto added = add(acme(), std::string(kSecret));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().code, ToolErrorCode::conflict);
  EXPECT_EQ(added.error().message, "a source with id acme-levels is already connected");
  EXPECT_EQ(row(), "");
  // The id is checked before anything is kept, so there is nothing to undo.
  EXPECT_EQ(keyring->writes(), 0);
}

TEST_F(LevelConnections, AFailedSaveKeepsTheOldSourceAndPutsTheOldSecretBack) {
  // A first add: the new secret goes again.
  exec("CREATE TRIGGER no_new_sources BEFORE INSERT ON settings WHEN NEW.key = 'connections.levelSources' "
       "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  auto first = add(acme(), std::string(kSecret));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().code, ToolErrorCode::internal);
  EXPECT_EQ(keyring->value(std::string(kKey)), std::nullopt);
  // The provider joins the hub only for a source that could be saved; otherwise it would work
  // until the next start and then be gone.
  EXPECT_FALSE(hub->provider("acme-levels"));
  exec("DROP TRIGGER no_new_sources;");

  // A replacement under the same key: the previous secret and provider stay.
  ASSERT_TRUE(add(acme(), std::string(kSecret)));
  // The row, the provider and the secret are all compared after the failure, since a replacement
  // touches each of them.
  const auto before = row();
  auto old_provider = hub->provider("acme-levels");
  // The row exists now, so saving it is an update, and this trigger aborts that instead of an
  // insert.
  exec("CREATE TRIGGER no_sources BEFORE UPDATE ON settings WHEN NEW.key = 'connections.levelSources' "
       "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  auto replaced = add(acme(), "sk-live-new-secret-42");
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().code, ToolErrorCode::internal);
  EXPECT_NE(replaced.error().message.find("cannot save the source: "), std::string::npos);
  EXPECT_EQ(keyring->value(std::string(kKey)), kSecret);
  // Compares pointers: the very same provider must still be in the hub, not one built again from
  // the old record.
  EXPECT_EQ(hub->provider("acme-levels"), old_provider);
  EXPECT_EQ(row(), before);
}

TEST_F(LevelConnections, AnUnreadableRowIsNeitherOverwrittenNorRestored) {
  save_row(R"({"not":"a list"})");
  auto added = add(acme(), std::string(kSecret));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().code, ToolErrorCode::internal);
  EXPECT_EQ(added.error().message, "cannot save the source: the saved level sources do not read");
  EXPECT_EQ(row(), R"({"not":"a list"})");
  // The saved list is read before the secret is written, so a row that does not read stops the add
  // with the keyring untouched.
  EXPECT_EQ(keyring->writes(), 0);
  // At a start the same row is skipped with one log line, and no source is connected from it.
  run(c.level_sources->restore());
  EXPECT_TRUE(hub->providers().empty());
  EXPECT_EQ(logged("ignoring unreadable level source records").size(), 1u);
}

TEST_F(LevelConnections, RestoreConnectsWhatItCanAndKeepsEveryRecord) {
  // The secret of the first record is missing: it stays saved and unconnected.
  save_row("[" + record_json("acme-levels", "spec", true, true) + "]");
  // A missing secret does not stop the start. It is logged with the source and the store it was
  // looked for in.
  run(c.level_sources->restore());
  EXPECT_TRUE(hub->providers().empty());
  EXPECT_EQ(logged("a level source's secret is missing; add it again source=acme-levels store=OS keyring")
                .size(),
            1u);

  keyring->put(std::string(kKey), std::string(kSecret));
  // Two records with the same id and one of kind "builtin" that has neither spec nor credential.
  save_row("[" + record_json("acme-levels", "spec", true, true) + "," +
           record_json("acme-levels", "spec", true, true) + "," + record_json("old-gex", "builtin", false, false) +
           "]");
  const auto before = row();
  build();  // a new start
  run(c.level_sources->restore());
  EXPECT_EQ(logged("level source connected source=acme-levels").size(), 1u);
  // The first of the two equal records has taken the id, so the second is refused and logged, and
  // restoring goes on to the record after it. "not" stands inside the phrase, so this line is not
  // counted by the check above.
  EXPECT_EQ(logged("level source not connected source=acme-levels error=Acme levels is already connected")
                .size(),
            1u);
  EXPECT_EQ(logged("a level source saved as a built-in waits to be added again source=old-gex").size(), 1u);
  // Three records give two providers: one real source and one placeholder.
  ASSERT_EQ(hub->providers().size(), 2u);
  EXPECT_NE(dynamic_cast<const intel::PlaceholderProvider*>(hub->provider("old-gex").get()), nullptr);
  // Restoring only reads. Even the record that could not be connected stays in the row.
  EXPECT_EQ(row(), before);

  // A placeholder is tested as the built-in it was, and the listed secrets follow the row.
  auto tested = run(c.connectors->test_credential("old-gex"));
  ASSERT_TRUE(tested);
  EXPECT_FALSE(tested->ok);
  EXPECT_NE(tested->message.find("was built into an earlier Corvane"), std::string::npos);
  auto listed = run(c.connectors->list_credentials());
  // Two of the three records name a credential; the placeholder's is null.
  ASSERT_EQ(listed.credentials.size(), 2u);
  EXPECT_EQ(listed.credentials[0].kind, CredentialKind::level_source);
}

TEST_F(LevelConnections, RemovingTakesProviderSecretAndRecord) {
  ASSERT_TRUE(add(acme(), std::string(kSecret)));
  // Removal goes through the same call as for a Rithmic login, which finds out by the id that a
  // level source is meant.
  auto removed = run(c.connectors->remove("acme-levels"));
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_TRUE(removed->removed);
  EXPECT_FALSE(hub->provider("acme-levels"));
  EXPECT_EQ(keyring->value(std::string(kKey)), std::nullopt);
  // The last record is gone but the row remains, as an empty list.
  EXPECT_EQ(row(), "[]");
  EXPECT_EQ(logged("level source removed source=acme-levels").size(), 1u);
  // Removed, it is neither held nor re-removed.
  auto again = run(c.connectors->remove("acme-levels"));
  // An id that is no longer known is a success with removed false, as it is for a Rithmic login.
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->removed);
}

TEST_F(LevelConnections, TheDryRunKeepsAndReadsNothingSaved) {
  ASSERT_TRUE(add(acme(), std::string(kSecret)));
  const auto before = row();
  // The add has already written the secret, so the test compares with this count and not with
  // zero.
  const int writes = keyring->writes();
  // The dry run uses the id of a source that is connected and gives no secret. It runs twice to
  // show that the first run leaves nothing behind that would change the second.
  for (int i = 0; i < 2; ++i) {
    auto tested = run(c.level_sources->test({acme(), std::nullopt, {}, std::nullopt}));
    EXPECT_FALSE(tested.ok);
  }
  EXPECT_EQ(row(), before);
  EXPECT_EQ(keyring->writes(), writes);
  // The one provider is the source added at the top; the runs put none of their own into the hub.
  EXPECT_EQ(hub->providers().size(), 1u);
}

}  // namespace
}  // namespace corvane::runtime::connections
