// The account module over a stand-in cloud and scripted secret stores: the kept session
// at start, the state and its events, the session hooks, check-ins, and the state's
// rule of change under threads.
#include <gtest/gtest.h>

#include <thread>

#include "host/tool.hpp"
#include "host/tool_registry.hpp"
#include "runtime/account/account_fixture.hpp"
#include "runtime/redaction.hpp"
#include "support/runtime_log.hpp"

namespace corvane::runtime::account {
namespace {

using namespace test;

// A module made without a cloud has no client, and the whole surface must still answer: `start`
// hands back an empty result, a status with `check` set returns the default state, and feedback is
// refused as not signed in. None of it may publish an event or send a request.
TEST_F(AccountTest, WithoutACloudTheAccountStaysOff) {
  auto module = make(false);
  EXPECT_EQ(module->client(), nullptr);
  EXPECT_TRUE(module->start(host::ModuleContext{bus, nullptr, clock, io.get_executor()}).empty());
  EXPECT_EQ(run(module->status(true)), AccountState{});
  module->note_client("corvane-desktop", "0.2.0");
  // Runs whatever `note_client` may have queued, so that the empty request list below also covers
  // the check-in.
  corvane::testing::run_ready(io);
  EXPECT_EQ(module->feedback_delivery(), protocol::FeedbackDelivery::off);
  auto sent = run(module->send_feedback({}));
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().is<cloud::CloudError::NotSignedIn>());
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(cloud.http.requests().empty());
  EXPECT_EQ(AccountModule::person_id(module)(), std::nullopt);
  // Pins the exact text: key order, camelCase names, and absent values written as null instead of
  // being left out.
  EXPECT_EQ(json::to_text(module->state()),
            R"({"phase":"off","user":null,"verifiedAt":null,"checking":false,"offline":false,"signingIn":false,)"
            R"("problem":null})");
}

// The normal start. The stored token r1 is renewed into r2, the user is then confirmed with
// `/v1/me`, and the record is written again under the new token. The events show the stored user
// first and the confirmed one last.
TEST_F(AccountTest, AKeptSessionIsRenewedConfirmedAndKeptAgain) {
  keyring->put(std::string(kSession), kept_json("r1"));
  auto module = make();
  // Before the stores are read the phase is `loading`, not `signed_out`, so a window does not
  // offer a sign-in to a user whose session is still to be found.
  EXPECT_EQ(module->state().phase, AccountPhase::loading);
  start(module);
  ASSERT_TRUE(settled(module));
  EXPECT_EQ(cloud.targets(), (std::vector<std::string>{"POST /v1/auth/refresh", "GET /v1/me"}));
  auto seen = events();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front().phase, AccountPhase::signed_in);
  EXPECT_TRUE(seen.front().checking);
  // The first event still carries the time from the stored record, 1,700,000,000 seconds in
  // nanoseconds. Only the cloud's answer moves it to the clock's time, as the last event shows.
  EXPECT_EQ(seen.front().verified_at, core::Timestamp{1'700'000'000'000'000'000});
  const auto& last = seen.back();
  EXPECT_EQ(last.user, (protocol::AccountUser{"pat@example.com", "Pat"}));
  EXPECT_EQ(last.verified_at, clock->utc_now());
  EXPECT_FALSE(last.offline);
  EXPECT_EQ(last, module->state());
  // The renewal's new refresh token is on disk; the confirmation of the same user wrote
  // nothing more.
  EXPECT_EQ(keyring->value(std::string(kSession)), kept_json("r2", clock->utc_now().ns));
  EXPECT_EQ(keyring->writes(), 1);
  EXPECT_EQ(AccountModule::person_id(module)(), "usr_1");
  EXPECT_EQ(scrub_redacted("held r2 and a1 and r1"), "held r2 and a1 and r1");  // short texts are not secrets

  // Asked again, the cloud reports a new name: the record is rewritten with it.
  cloud.user = R"({"id":"usr_1","email":"pat@example.com","name":"Pat Q. Trader"})";
  // Moves the clock so that the second confirmation has a time of its own. Without this step the
  // check of `verified_at` below would also pass on the old record.
  clock->advance(std::chrono::seconds(5));
  auto checked = run(module->status(true));
  EXPECT_EQ(checked.user, (protocol::AccountUser{"pat@example.com", "Pat Q. Trader"}));
  EXPECT_EQ(keyring->writes(), 2);
  auto kept = read_kept_text(*keyring->value(std::string(kSession)));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->user.name, "Pat Q. Trader");
  EXPECT_EQ(kept->verified_at, clock->utc_now());
  // The rewrite changed the user and the time, while the token is still the one from the first
  // renewal.
  EXPECT_EQ(kept->refresh_token, "r2");
}

// Each row sets up the two stores, reads them once and compares phase, problem and log. The
// keyring comes first. If it fails, that matters only when the file has no record either: then the
// phase is `unreadable`, otherwise the file's session is used without a warning. A record that
// cannot be parsed is passed over with a warning and the next store is tried.
TEST_F(AccountTest, WhereTheKeptSessionIsFound) {
  // The log can be missing. The rows then still check state and stores, and only the text checks
  // are skipped.
  auto* log = corvane::testing::RuntimeLog::open();
  struct Case {
    const char* what;
    // The first pair are read errors and the second pair are stored texts, each empty when the
    // store has neither. A row passes only if every `logged` part appears and no `not_logged` part
    // does.
    std::optional<std::string> keyring_fails, file_fails;
    std::optional<std::string> in_keyring, in_file;
    AccountPhase phase;
    std::optional<std::string> problem;
    std::vector<std::string> logged, not_logged;
  };
  const std::string locked = "the OS keyring is locked";
  const std::string warning = "warning corvane_runtime::account: ";
  const std::string debug = "debug corvane_runtime::account: ";
  // Compare the second and third rows: a failing file behind an empty keyring ends in `signed_out`
  // with a debug line, a failing keyring before an empty file in `unreadable` with a warning. The
  // last row forbids the module's log target itself, so a machine without a session logs nothing
  // at all.
  const Case cases[] = {
      {"keyring fails, the file holds a record", locked, std::nullopt, std::nullopt, kept_json("r1"),
       AccountPhase::signed_in, std::nullopt, {}, {warning}},
      {"keyring empty, the file fails", std::nullopt, "the file is unreadable", std::nullopt, std::nullopt,
       AccountPhase::signed_out, std::nullopt, {debug + "no Corvane session in this store error=the file is unreadable"},
       {warning}},
      {"keyring fails, nothing in the file", locked, std::nullopt, std::nullopt, std::nullopt, AccountPhase::unreadable,
       "The saved sign-in cannot be read: the OS keyring is locked.",
       {warning + "the kept Corvane session cannot be read why=the OS keyring is locked"}, {}},
      {"a record without verified_at", std::nullopt, std::nullopt,
       R"({"refresh_token":"r1","user":{"id":"u","email":"e@x.io"}})", std::nullopt, AccountPhase::signed_out,
       std::nullopt, {warning + "the kept Corvane session could not be read error=missing field `verified_at`"}, {}},
      {"an unreadable record in the keyring, a good one in the file", std::nullopt, std::nullopt,
       kept_json("r1") + "x", kept_json("r1"), AccountPhase::signed_in, std::nullopt,
       {warning + "the kept Corvane session could not be read error=trailing characters"}, {}},
      {"nothing anywhere", std::nullopt, std::nullopt, std::nullopt, std::nullopt, AccountPhase::signed_out,
       std::nullopt, {}, {"corvane_runtime::account"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh stores for each row, set before `make` builds the module, so no entry or scripted
    // failure carries over from the row before.
    keyring = std::make_shared<ScriptedSecrets>(false);
    file = std::make_shared<ScriptedSecrets>(true);
    keyring->fail_reads(c.keyring_fails);
    file->fail_reads(c.file_fails);
    if (c.in_keyring) keyring->put(std::string(kSession), *c.in_keyring);
    if (c.in_file) file->put(std::string(kSession), *c.in_file);
    // Assigned, not appended: rows that find no session never use the answer, and it would
    // otherwise pile up for later rows.
    cloud.script["/v1/auth/refresh"] = {{503, ""}};  // the check leaves the state as read
    if (log) log->mark();
    auto module = make();
    // Run directly instead of through `start`, so reading and checking are both over when the
    // state is looked at.
    run(module->keep_session());
    const auto state = module->state();
    EXPECT_EQ(state.phase, c.phase);
    EXPECT_EQ(state.problem, c.problem);
    if (c.phase == AccountPhase::signed_in) {
      // The 503 on renewal keeps the user signed in and marks the state offline.
      EXPECT_TRUE(state.offline);
    }
    // An unreadable entry stays where it is.
    if (c.in_keyring) {
      // This holds for the readable records too, because the failed renewal gives no new token to
      // write.
      EXPECT_EQ(keyring->value(std::string(kSession)), c.in_keyring);
    }
    if (!log) continue;
    const auto written = log->since_mark();
    for (const auto& part : c.logged) EXPECT_NE(written.find(part), std::string::npos) << part << "\n" << written;
    for (const auto& part : c.not_logged) EXPECT_EQ(written.find(part), std::string::npos) << part << "\n" << written;
  }
}

// The unreadable phase is not final: a status with `check` reads the stores again. The text in the
// file is no record, so it does not count as a session found and the keyring's failure decides the
// phase.
TEST_F(AccountTest, AnUnreadableSessionIsReadAgainOnCheck) {
  keyring->fail_reads("the OS keyring is locked");
  file->put(std::string(kSession), "not a record");
  auto module = make();
  run(module->keep_session());
  EXPECT_EQ(module->state().phase, AccountPhase::unreadable);
  (void)events();
  keyring->fail_reads(std::nullopt);
  keyring->put(std::string(kSession), kept_json("r1"));
  // The call returns after the stores were read and the cloud was asked, which is why `checking`
  // is already false in its result.
  auto state = run(module->status(true));
  EXPECT_EQ(state.phase, AccountPhase::signed_in);
  EXPECT_FALSE(state.checking);
  EXPECT_EQ(state.problem, std::nullopt);
  auto seen = events();
  ASSERT_FALSE(seen.empty());
  AccountState loading;
  loading.phase = AccountPhase::loading;
  // The first event equals a default state in the `loading` phase, so the old problem text is gone
  // as soon as the second reading begins.
  EXPECT_EQ(seen.front(), loading);
  // Without `check` nothing is asked.
  const auto asked = cloud.http.requests().size();
  EXPECT_EQ(run(module->status(false)), state);
  EXPECT_EQ(cloud.http.requests().size(), asked);
}

// A refused renewal is different from a cloud that fails to answer: the session is over, so the
// record must leave both stores. A copy left in the file would be found at the next start.
TEST_F(AccountTest, TheCloudEndingTheSessionSignsOutAndDeletesTheRecord) {
  keyring->put(std::string(kSession), kept_json("gone"));  // not a token the stand-in renews
  file->put(std::string(kSession), kept_json("gone"));
  auto module = make();
  run(module->keep_session());
  auto state = module->state();
  EXPECT_EQ(state.phase, AccountPhase::signed_out);
  EXPECT_EQ(state.problem, "Your session ended. Sign in again.");
  EXPECT_FALSE(state.checking);
  EXPECT_EQ(keyring->value(std::string(kSession)), std::nullopt);
  // The file's entry may still be there when `keep_session` returns, so the loop is run until it
  // has gone.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return !file->value(std::string(kSession)); }));
  EXPECT_EQ(AccountModule::person_id(module)(), std::nullopt);

  // The next start finds nothing and is signed out without a problem.
  auto next = make();
  run(next->keep_session());
  EXPECT_EQ(next->state().phase, AccountPhase::signed_out);
  // The problem text lived in the first module's state alone. No store holds it, so a restart does
  // not show it again.
  EXPECT_EQ(next->state().problem, std::nullopt);
}

// Here the renewal succeeds and only the confirmation fails. The user from the record is still
// shown, and nothing signs out over a server error.
TEST_F(AccountTest, ACloudThatDoesNotAnswerLeavesTheUserOffline) {
  keyring->put(std::string(kSession), kept_json("r1"));
  cloud.script["/v1/me"] = {{500, R"({"error":"down"})"}};
  auto module = make();
  run(module->keep_session());
  auto state = module->state();
  EXPECT_EQ(state.phase, AccountPhase::signed_in);
  EXPECT_TRUE(state.offline);
  EXPECT_FALSE(state.checking);
  EXPECT_EQ(state.user, (protocol::AccountUser{"pat@example.com", "Pat"}));
  // The next answer clears it.
  EXPECT_FALSE(run(module->status(true)).offline);
}

TEST_F(AccountTest, ARenewalDuringASignOutIsNeitherKeptNorAdopted) {
  auto module = make();
  auto& shared = *module->shared();
  // Leaves the `loading` phase first and empties the events, so the checks below see only what
  // `session_changed` does.
  shared.set_signed_out(std::nullopt);
  (void)events();
  shared.signing_out.store(true);
  // With `signing_out` raised, the new token must not reach the keyring or the state. Otherwise a
  // renewal that ends late would bring back the session the user is leaving.
  run(shared.session_changed("r9", cloud::CloudAccount{kPat}));
  EXPECT_EQ(keyring->writes(), 0);
  EXPECT_EQ(module->state().phase, AccountPhase::signed_out);
  EXPECT_TRUE(events().empty());
  shared.signing_out.store(false);
  // The same call with the flag lowered is written and adopted, which shows that the flag alone
  // made the difference.
  run(shared.session_changed("r9", cloud::CloudAccount{kPat}));
  EXPECT_EQ(keyring->writes(), 1);
  EXPECT_EQ(module->state().phase, AccountPhase::signed_in);
  EXPECT_EQ(scrub_redacted("token r9 then r9xxxxxxxx"), "token r9 then r9xxxxxxxx");
}

// Storing the session and using it are separate: a refused write leaves the user signed in for
// this run, and the only loss is that nothing is in the keyring for the next start.
TEST_F(AccountTest, AStoreThatRefusesTheWriteLeavesTheSessionWorking) {
  keyring->fail_writes("the keyring is read-only");
  auto module = make();
  run(module->shared()->session_changed("r-refused-write", cloud::CloudAccount{kPat}));
  EXPECT_EQ(module->state().phase, AccountPhase::signed_in);
  EXPECT_EQ(AccountModule::person_id(module)(), "usr_1");
  EXPECT_EQ(keyring->value(std::string(kSession)), std::nullopt);
  EXPECT_EQ(file->writes(), 0);  // the file takes secrets only when the store allows it
}

// A setter publishes only when the state really changes, so each repeated call below must add no
// event. `events` empties the queue, so each count covers only the calls since the last one.
TEST_F(AccountTest, StateChangesPublishOnlyWhatDiffers) {
  auto module = make();
  auto& shared = *module->shared();
  shared.set_checking();
  shared.set_checking();
  EXPECT_EQ(events().size(), 1u);
  const cloud::CloudAccount pat{kPat};
  shared.set_signed_in(pat, core::Timestamp{5});
  shared.set_signed_in(pat, core::Timestamp{5});
  EXPECT_EQ(events().size(), 1u);
  // The caller passes the bare reason. The state wraps it in a sentence and drops the user.
  shared.mark_unreadable("the OS keyring store is not available");
  auto seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].problem, "The saved sign-in cannot be read: the OS keyring store is not available.");
  EXPECT_EQ(seen[0].user, std::nullopt);
  // Names no other case (or repeat) has remembered yet.
  static int run_no = 0;
  const std::string who = "Someone Else " + std::to_string(++run_no);
  const auto names = private_name_count();
  shared.set_signed_in(cloud::CloudAccount{{"u2", who + "@example.com", who}}, core::Timestamp{6});
  EXPECT_EQ(private_name_count(), names + 2);  // the email and the name
  EXPECT_EQ(scrub_private("from " + who + "@example.com, " + who), "from [private], [private]");
  shared.set_signed_out("why");
  shared.set_signed_out("why");
  seen = events();
  // Two events from three calls: the sign-in and the first sign-out. The repeated sign-out with
  // the same problem adds none.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(json::to_text(seen[1]),
            R"({"phase":"signed_out","user":null,"verifiedAt":null,"checking":false,"offline":false,)"
            R"("signingIn":false,"problem":"why"})");
}

TEST_F(AccountTest, ANewSubscriberStartsFromTheWholeState) {
  auto module = make();
  auto topics = module->topics(host::ModuleContext{bus, nullptr, clock, io.get_executor()});
  ASSERT_EQ(topics.size(), 1u);
  EXPECT_EQ(topics[0]->name(), "account");
  EXPECT_EQ(topics[0]->options().capacity, 256u);
  // No old events are replayed to a subscriber. The snapshot gives it the starting state instead,
  // so the snapshot has to be complete.
  EXPECT_EQ(topics[0]->options().replay, 0u);
  // Changed after the topic was made, to show that the snapshot is taken when it is asked for.
  module->shared()->set_signed_in(cloud::CloudAccount{kPat}, core::Timestamp{7});
  auto reply = run(topics[0]->snapshot(json::Value()));
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->events.size(), 1u);
  EXPECT_EQ(reply->events[0], json::to_text(module->state()));
  // What was published up to that state is in the snapshot; later changes are not.
  auto published = events();
  ASSERT_EQ(published.size(), 1u);
  host::BusEvent seen_before;
  // `published().second` is the sequence number of the newest change. `covered` compares by it, so
  // a subscriber can drop events the snapshot already includes.
  seen_before.seq = module->shared()->published().second;
  EXPECT_TRUE(reply->covered(seen_before));
  module->shared()->set_offline();
  host::BusEvent later;
  later.seq = module->shared()->published().second;
  EXPECT_FALSE(reply->covered(later));
  // The resync text is built when it is called: it shows the offline state, not the one the
  // snapshot was taken from.
  EXPECT_EQ(reply->resync(), json::to_text(module->state()));
}

// A check-in needs the exact client name, a version that is not blank, a signed-in state and no
// cloud check under way. A success sets a flag that stops further ones until it is cleared.
TEST_F(AccountTest, TheDesktopShellChecksInOncePerSession) {
  keyring->put(std::string(kSession), kept_json("r1"));
  auto module = make();
  run(module->keep_session());
  ASSERT_EQ(module->state().phase, AccountPhase::signed_in);
  auto check_ins = [&] { return cloud.requests_to("/v1/checkins"); };
  // Runs the queued work, so that an unwanted request would have been sent before the count is
  // read.
  auto drain = [&] { corvane::testing::run_ready(io); };

  // Other clients, no version, a blank version: nothing.
  for (auto [name, version] : std::initializer_list<std::pair<std::string_view, std::optional<std::string_view>>>{
           {"corvane-web", "0.2.0"}, {"Corvane-Desktop", "0.2.0"}, {"corvane-desktop", std::nullopt},
           {"corvane-desktop", " \t\u3000"}}) {
    module->note_client(name, version);
    drain();
  }
  EXPECT_TRUE(check_ins().empty());

  // While the cloud is being asked nothing starts; the end of the check does.
  module->shared()->set_checking();
  // No request starts now, but the version is remembered: `start_check_in` below sends it without
  // being told again, trimmed to "0.2.0-alpha.27".
  module->note_client("corvane-desktop", " 0.2.0-alpha.27 ");
  drain();
  EXPECT_TRUE(check_ins().empty());
  cloud.script["/v1/checkins"] = {{500, R"({"error":"later"})"}};
  module->shared()->clear_checking();
  module->start_check_in();
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return check_ins().size() == 1; }));
  EXPECT_EQ(check_ins()[0].body,
            R"({"app_version":"0.2.0-alpha.27","arch":"x86_64","channel":"release","platform":"linux"})");
  // A refusal is tried again at the next occasion; a success ends the tries.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] {
    module->note_client("corvane-desktop", "0.2.0-alpha.27");
    return check_ins().size() == 2;
  }));
  // The first `drain` lets the successful answer be recorded. After that a different version
  // number does not start another check-in either.
  for (int i = 0; i < 3; ++i) {
    drain();
    module->note_client("corvane-desktop", "0.2.0-alpha.28");
  }
  drain();
  EXPECT_EQ(check_ins().size(), 2u);
  // A new session (after a sign-out clears the flag) checks in again.
  module->clear_checked_in();
  module->note_client("corvane-desktop", "0.2.0-alpha.28");
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return check_ins().size() == 3; }));
  EXPECT_NE(check_ins()[2].body.find("0.2.0-alpha.28"), std::string::npos);
}

// Pins what a caller of the tool can rely on: its flags, its time limit, its exact description and
// the input it accepts.
TEST_F(AccountTest, StatusIsTheWindowsQuietReadTool) {
  auto module = make();
  host::ToolRegistry registry;
  ASSERT_TRUE(module->register_tools(registry));
  EXPECT_EQ(registry.registration_order(),
            (std::vector<std::string>{"account.status", "account.sign_in", "account.sign_out"}));
  auto tool = registry.get("account.status");
  ASSERT_TRUE(tool);
  const auto& spec = tool->spec();
  EXPECT_EQ(spec.title, "Account status");
  EXPECT_EQ(spec.risk, host::ToolRisk::read);
  EXPECT_TRUE(spec.idempotent && spec.hidden && spec.user_only && spec.quiet);
  EXPECT_FALSE(spec.activity_label);
  EXPECT_EQ(spec.timeout_ms, 30000u);
  EXPECT_EQ(spec.description,
            "The user's Corvane account on this machine: whether this build has accounts, who is signed in. `check` "
            "asks Cloud again first.");
  // The dot in the tool's name becomes an underscore here.
  EXPECT_EQ(tool->descriptor().mcp_name, "account_status");
  // `check` may be missing or null, and an empty array passes for an empty object.
  for (const char* ok : {"{}", R"({"check":null})", R"({"check":false})", R"({"check":true})", "[]"})
    EXPECT_TRUE(tool->parse_input(*json::parse(ok))) << ok;
  auto refused = tool->parse_input(*json::parse(R"({"check":"yes"})"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("a boolean"), std::string::npos) << refused.error().message;
  // A key the tool does not know is refused, not ignored, so a misspelled `check` cannot pass
  // unnoticed.
  EXPECT_FALSE(tool->parse_input(*json::parse(R"({"check":true,"more":1})")));
}

// With a cloud but no session, delivery is `signed_out`, where a module without a cloud says
// `off`. The refusal comes before any request is made.
TEST_F(AccountTest, FeedbackGoesOnlyWhileSignedIn) {
  auto module = make();
  EXPECT_EQ(module->feedback_delivery(), protocol::FeedbackDelivery::signed_out);  // loading
  auto refused = run(module->send_feedback({}));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<cloud::CloudError::NotSignedIn>());
  EXPECT_TRUE(cloud.http.requests().empty());
  module->shared()->set_signed_in(cloud::CloudAccount{kPat}, core::Timestamp{1});
  EXPECT_EQ(module->feedback_delivery(), protocol::FeedbackDelivery::cloud);
}

// The returned function looks the id up at each call, so one function follows the session as it is
// kept, ended and kept again.
TEST_F(AccountTest, ThePersonIdFollowsTheKeptSessionOnly) {
  auto module = make();
  auto person = AccountModule::person_id(module);
  EXPECT_EQ(person(), std::nullopt);
  module->shared()->keep(Kept{"r1", {"", "e@x.io", std::nullopt}, core::Timestamp{1}});
  EXPECT_EQ(person(), "");  // an empty id stays the empty text
  module->shared()->set_signed_out(std::nullopt);
  EXPECT_EQ(person(), std::nullopt);
  // Keeps a session again, so that the missing id at the end can come only from the module being
  // gone, not from the sign-out above.
  module->shared()->keep(Kept{"r1", kPat, core::Timestamp{1}});
  std::weak_ptr<AccountModule> weak = module;
  module.reset();
  // The function is still held here, yet the module has ended: it must refer to the module without
  // owning it.
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(person(), std::nullopt);
}

// Two threads flip `checking` against each other. Each change that publishes flips the
// flag, so events in sequence order alternate; the newest one must be the state.
TEST_F(AccountTest, TheLastEventIsTheStateUnderRacingChanges) {
  auto module = make();
  auto& shared = *module->shared();
  // One thread sets on even rounds and clears on odd ones, the other does the reverse. Together
  // they make 2000 calls, and those that find the flag already as wanted publish nothing.
  auto flip = [&shared](bool set_first) {
    for (int i = 0; i < 1000; ++i) {
      if ((i % 2 == 0) == set_first) shared.set_checking();
      else shared.clear_checking();
    }
  };
  std::thread a(flip, true);
  std::thread b(flip, false);
  a.join();
  b.join();
  std::optional<AccountState> last;
  std::uint64_t last_seq = 0;
  int published = 0;
  // Reads the receiver itself, because the sequence numbers are needed and a gap must be noticed.
  // A result that holds no event means some were skipped, and the alternation could then not be
  // judged.
  while (auto got = events_.receiver.try_recv()) {
    auto* event = std::get_if<host::BusEventPtr>(&*got);
    ASSERT_TRUE(event) << "an event was skipped";
    EXPECT_GT((*event)->seq, last_seq);
    last_seq = (*event)->seq;
    auto state = json::from_text<AccountState>((*event)->json());
    ASSERT_TRUE(state);
    if (last) {
      // Two neighbours with the same value would mean that events were published in another order
      // than the changes were made, so the last event could show an old state.
      ASSERT_NE(state->checking, last->checking) << "events out of the changes' order at " << published;
    }
    last = *state;
    ++published;
  }
  ASSERT_TRUE(last);
  EXPECT_GT(published, 1);
  // Asked without `check`, so the comparison itself does not change the state.
  EXPECT_EQ(json::to_text(*last), json::to_text(run(module->status(false))));
}

// The reader takes fields in any order, skips unknown ones, allows white space at the end, and
// accepts the positional array form. It refuses a missing or repeated field, a null user and any
// text after the record.
TEST(Kept, ReadsStrictlyAndWritesInOrder) {
  const std::string user = R"("user":{"id":"u1","email":"e@x.io","name":null})";
  struct Case {
    std::string text;
    std::string expect;  // "ok", or the beginning of the reader's message
  };
  const Case cases[] = {
      {"{\"refresh_token\":\"r\"," + user + ",\"verified_at\":5,\"device\":{\"a\":[1]}}", "ok"},
      {"{\"verified_at\":5," + user + ",\"refresh_token\":\"r\"} \n", "ok"},
      {R"(["r",["u1","e@x.io"],5])", "ok"},
      {"{\"refresh_token\":\"r\"," + user + "}", "missing field `verified_at`"},
      {"{" + user + ",\"verified_at\":5}", "missing field `refresh_token`"},
      {"{\"refresh_token\":\"r\"," + user + ",\"verified_at\":5}x", "trailing characters"},
      {"{\"refresh_token\":\"r\",\"refresh_token\":\"s\"," + user + ",\"verified_at\":5}", "duplicate field"},
      {R"({"refresh_token":"r","user":null,"verified_at":5})", "invalid type: null, expected struct CloudUser"},
  };
  for (const auto& c : cases) {
    auto read = read_kept_text(c.text);
    const std::string got = read ? "ok" : read.error();
    // Only the beginning is compared, as a message may go on after it.
    EXPECT_TRUE(got.starts_with(c.expect)) << c.text << " -> " << got;
  }
  auto dated = read_kept_text("{\"refresh_token\":\"r\"," + user + ",\"verified_at\":\"2026-01-02T00:00:00Z\"}");
  ASSERT_TRUE(dated);
  // A date text is read as well as a number: 2026-01-02 at midnight UTC is 1,767,312,000 seconds,
  // held in nanoseconds.
  EXPECT_EQ(dated->verified_at, core::Timestamp{1'767'312'000'000'000'000});
  // Whatever form was read, the record is written in one form: fixed field order, a missing name
  // as null, the time as a number.
  EXPECT_EQ(kept_text(*dated),
            R"({"refresh_token":"r","user":{"id":"u1","email":"e@x.io","name":null},"verified_at":1767312000000000000})");
}

}  // namespace
}  // namespace corvane::runtime::account
