// The registry of the user's MCP clients: ids, names, tokens kept as hashes, policies,
// revokes, and the token check of every request with its once-a-minute store note.
#include <gtest/gtest.h>

#include <regex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "runtime/mcp/mcp_clients.hpp"
#include "store/mcp_clients_repo.hpp"
#include "store/store.hpp"
#include "runtime/test_support.hpp"

namespace corvane::runtime::mcp {
namespace {

using namespace std::chrono_literals;

// Fixture with a temporary store, a fake clock and a small pool. Tests build a registry with load,
// drive its coroutines with run, and read the table behind it with rows, so what the registry
// answers can be compared with what is stored.
class McpClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open_temp();
    ASSERT_TRUE(s) << s.error().to_string();
    store_.emplace(std::move(*s));
  }

  // Runs io_ on the calling thread until the coroutine has put its result in out. The optional
  // means T needs no default constructor.
  template <class T>
  T run(boost::asio::awaitable<T> a) {
    std::optional<T> out;
    boost::asio::co_spawn(io_, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(a)); },
                          boost::asio::detached);
    // An io_context that has run out of work stays stopped, and run_one would then return at once
    // without running a handler. Without this, the second call in a test would spin forever.
    io_.restart();
    while (!out) io_.run_one();
    return std::move(*out);
  }
  // Each call builds a new registry on the same store_. The last argument is the path of Claude
  // Desktop's config; nullopt means it is not known, which ClaudeDesktopTokenCheck uses at its
  // end.
  std::shared_ptr<McpClients> load() {
    StdioLaunch launch{"/c", {"mcp-stdio"}};
    auto loaded = McpClients::load(*store_, pool_, clock_, launch, std::nullopt);
    EXPECT_TRUE(loaded) << loaded.error();
    return loaded ? *loaded : nullptr;
  }
  // A failed add is recorded as a test failure and gives an empty output, so the caller goes on
  // with an empty id and token instead of dereferencing an error.
  McpAddClientOutput add(McpClients& clients, McpClientKind kind, std::optional<std::string> name = std::nullopt) {
    auto added = run(clients.add_client({kind, std::move(name), std::nullopt}));
    EXPECT_TRUE(added) << (added ? "" : added.error().message);
    return added ? *added : McpAddClientOutput{};
  }
  // Rows come ordered by client_id, not by age, and only four columns are filled in; the other
  // fields keep their defaults.
  std::vector<store::McpClientRow> rows() {
    // The pool runs one job at a time, so a notice posted earlier has run by now.
    auto read = [s = *store_] {
      auto conn = s.conn();
      std::vector<store::McpClientRow> out;
      auto stmt = (*conn)->prepare("SELECT client_id, token_hash, last_used_at, revoked_at FROM mcp_clients ORDER BY client_id");
      auto got = store::collect_rows(*stmt, {}, [](const store::Row& r) -> store::StoreResult<store::McpClientRow> {
        store::McpClientRow row;
        row.client_id = *r.text(0);
        row.token_hash = *r.text(1);
        row.last_used_at = *r.opt_integer(2);
        row.revoked_at = *r.opt_integer(3);
        return row;
      });
      return got ? *got : out;
    };
    return run(async::spawn_blocking(pool_, std::move(read)));
  }

  boost::asio::io_context io_;
  async::BlockingPool pool_{1};
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::optional<store::Store> store_;
};

TEST_F(McpClientsTest, IdsAreNeverGivenTwice) {
  auto clients = load();
  EXPECT_EQ(add(*clients, McpClientKind::cursor).client.id, "cursor");
  EXPECT_EQ(add(*clients, McpClientKind::cursor).client.id, "cursor-2");
  // Revoking frees neither the id nor its number: the next Cursor client becomes cursor-3, not
  // cursor. The id is also the name in the caller's Origin, so a reused one would make two clients
  // look like the same caller.
  ASSERT_TRUE(run(clients->revoke("cursor")));
  EXPECT_EQ(add(*clients, McpClientKind::cursor).client.id, "cursor-3");
  EXPECT_EQ(add(*clients, McpClientKind::claude_code).client.id, "claude-code");
  std::vector<std::string> listed;
  for (const auto& c : clients->list_clients().clients) listed.push_back(c.id);
  // The listing leaves out the revoked client and keeps the order of adding; by id, claude-code
  // would come first.
  EXPECT_EQ(listed, (std::vector<std::string>{"cursor-2", "cursor-3", "claude-code"}));
}

TEST_F(McpClientsTest, Names) {
  auto clients = load();
  const std::string accented60 = [] {
    std::string s;
    // Each round adds one character of two bytes. The name is 120 bytes but 60 characters long and
    // must pass, so the limit counts characters.
    for (int i = 0; i < 60; ++i) s += "\xc3\xa9";
    return s;
  }();
  struct Case {
    McpClientKind kind;
    std::optional<std::string> given;
    std::string stored;  // empty: refused
  };
  // Trimming comes before the count and the default: two spaces, 60 letters and a no-break space
  // are 63 characters and are stored as 60, while a name of blanks alone gets the default name of
  // its kind.
  const Case cases[] = {
      {McpClientKind::claude_code, std::nullopt, "Claude Code"},
      {McpClientKind::other, "  \t ", "MCP client"},
      {McpClientKind::codex, " my codex ", "my codex"},
      {McpClientKind::other, accented60, accented60},
      {McpClientKind::other, "  " + std::string(60, 'x') + "\u00a0", std::string(60, 'x')},
      {McpClientKind::other, std::string(61, 'x'), ""},
  };
  for (const auto& c : cases) {
    auto added = run(clients->add_client({c.kind, c.given, std::nullopt}));
    if (c.stored.empty()) {
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error(), host::ToolErrorInfo(host::ToolErrorCode::invalid_input,
                                                   "a client's name is at most 60 characters"));
      continue;
    }
    ASSERT_TRUE(added) << c.stored;
    EXPECT_EQ(added->client.name, c.stored);
    EXPECT_EQ(added->client.policy, McpClientPolicy::supervised);
  }
  EXPECT_EQ(rows().size(), 5u) << "a refused name stores nothing";
}

TEST_F(McpClientsTest, TokensAreKeptAsHashesAndChecked) {
  auto clients = load();
  auto a = add(*clients, McpClientKind::other);
  // Four characters of prefix and 64 hex digits make 68, so substr(0, 67) below is the real token
  // short of its last character.
  EXPECT_TRUE(std::regex_match(a.token, std::regex("tsk_[0-9a-f]{64}")));
  auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].token_hash, sha256_hex(a.token));

  auto auth = run(clients->authenticate_token(a.token));
  ASSERT_TRUE(auth);
  EXPECT_EQ(auth->origin, core::Origin::external("other"));
  EXPECT_EQ(auth->policy.mode, host::SessionMode::supervised);
  EXPECT_TRUE(auth->register_approvals);
  std::string upper = a.token;
  // Changes one character past the prefix. A hex letter turns upper case; a digit has no upper
  // case and becomes x instead, so the text differs from the real token whatever was drawn.
  upper[10] = static_cast<char>(std::toupper(upper[10])) == upper[10] ? 'x' : static_cast<char>(std::toupper(upper[10]));
  for (const auto& wrong : {upper, a.token.substr(0, 67), std::string("tsk_")}) EXPECT_FALSE(run(clients->authenticate_token(wrong)));

  // A changed policy holds from the next request; a revoked client's token is refused.
  auto set = run(clients->set_policy("other", McpClientPolicy::read_only));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->client.policy, McpClientPolicy::read_only);
  EXPECT_EQ(run(clients->authenticate_token(a.token))->policy.mode, host::SessionMode::read_only);
  EXPECT_TRUE(run(clients->revoke("other"))->revoked);
  // Revoking again, or revoking an id that never existed, is no error: the call succeeds and says
  // that nothing was revoked.
  EXPECT_FALSE(run(clients->revoke("other"))->revoked);
  EXPECT_FALSE(run(clients->revoke("nobody"))->revoked);
  EXPECT_FALSE(run(clients->authenticate_token(a.token)));
  // A revoked client counts as not found here, so a policy change cannot bring it back.
  auto gone = run(clients->set_policy("other", McpClientPolicy::supervised));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), host::ToolErrorInfo(host::ToolErrorCode::not_found, "no connected client other"));
  EXPECT_TRUE(clients->list_clients().clients.empty());
}

TEST_F(McpClientsTest, UseIsNotedOnceAMinute) {
  auto clients = load();
  auto a = add(*clients, McpClientKind::codex);
  const auto t0 = clock_->utc_now();
  EXPECT_TRUE(run(clients->authenticate_token(a.token))->register_approvals);
  EXPECT_EQ(rows()[0].last_used_at, t0.ns);
  clock_->advance(30s);
  EXPECT_FALSE(run(clients->authenticate_token(a.token))->register_approvals);
  EXPECT_EQ(rows()[0].last_used_at, t0.ns) << "not written again within the minute";
  EXPECT_EQ(clients->list_clients().clients[0].last_used_at, clock_->utc_now()) << "the listing has the latest";
  // This makes 61 seconds since the stored note but only 31 since the last use. The note is
  // written again, so the minute runs from the last write; counted from the last use, a busy
  // client would never be noted again.
  clock_->advance(31s);
  EXPECT_TRUE(run(clients->authenticate_token(a.token))->register_approvals);
  EXPECT_EQ(rows()[0].last_used_at, clock_->utc_now().ns);
}

TEST_F(McpClientsTest, LoadsWhatIsInForce) {
  // The rows go in through the repo, before load, because they hold kinds and policies that the
  // enums of add_client cannot express. The last three values of a row are its creation, last use
  // and revocation times.
  store::McpClientsRepo repo(*store_);
  ASSERT_TRUE(repo.insert({"b", "B", "custom", std::string(64, 'b'), "full", 2, 5, std::nullopt}));
  ASSERT_TRUE(repo.insert({"a", "A", "cursor", std::string(64, 'a'), "read_only", 2, std::nullopt, std::nullopt}));
  ASSERT_TRUE(repo.insert({"z", "Z", "codex", std::string(64, 'c'), "supervised", 1, std::nullopt, 9}));
  ASSERT_TRUE(repo.insert({"c", "C", "Cursor", std::string(64, 'd'), "read-only", 3, std::nullopt, std::nullopt}));
  ASSERT_TRUE(repo.insert({"d", "D", "cursor ", std::string(64, 'e'), "", 4, std::nullopt, std::nullopt}));
  auto clients = load();
  auto listed = clients->list_clients().clients;
  ASSERT_EQ(listed.size(), 4u);
  // Kinds and policies match by exact text: "Cursor" is not cursor and "read-only" is not
  // read_only. Both fall back, to other and supervised, and the client is still loaded.
  for (std::size_t i = 2; i < 4; ++i) {
    EXPECT_EQ(listed[i].kind, McpClientKind::other) << "a kind in another case or with a space: " << listed[i].id;
    EXPECT_EQ(listed[i].policy, McpClientPolicy::supervised) << listed[i].id;
  }
  // Rows a and b were both created at 2 and b was inserted first, so a tie goes by id. Row z is
  // the oldest, but it was revoked at 9 and is not listed.
  EXPECT_EQ(listed[0].id, "a");
  EXPECT_EQ(listed[0].kind, McpClientKind::cursor);
  EXPECT_EQ(listed[0].policy, McpClientPolicy::read_only);
  EXPECT_EQ(listed[1].kind, McpClientKind::other) << "an unknown kind loads as other";
  EXPECT_EQ(listed[1].policy, McpClientPolicy::supervised) << "an unknown policy loads as supervised";
  EXPECT_EQ(listed[1].last_used_at, core::Timestamp(5));
  EXPECT_EQ(add(*clients, McpClientKind::codex).client.id, "codex") << "z was codex but its id is z";
}

TEST_F(McpClientsTest, ClaudeDesktopTokenCheck) {
  runtime::testing::TempDir dir;  // no Claude folder: the edit itself is tested elsewhere
  StdioLaunch launch{"/c", {"mcp-stdio"}};
  std::optional<std::filesystem::path> config = dir.path() / "Claude" / "claude_desktop_config.json";
  auto loaded = McpClients::load(*store_, pool_, clock_, launch, config);
  ASSERT_TRUE(loaded);
  auto& clients = **loaded;
  auto desktop = add(clients, McpClientKind::claude_desktop);
  auto other = add(clients, McpClientKind::other);
  const host::ToolErrorInfo refused(host::ToolErrorCode::invalid_input,
                                    "that token is not connected client claude-desktop\u2019s");
  // The token is valid but belongs to another client. It has to be the token of the very client
  // named.
  EXPECT_EQ(run(clients.add_to_claude_desktop("claude-desktop", other.token)).error(), refused);
  // The right token gets past the check and on to the config, whose folder does not exist; that is
  // a different error, and a retryable one.
  auto missing = run(clients.add_to_claude_desktop("claude-desktop", desktop.token));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, host::ToolErrorCode::unavailable);
  EXPECT_TRUE(missing.error().retryable);
  EXPECT_TRUE(missing.error().message.starts_with("Claude Desktop isn\u2019t set up on this computer"));
  ASSERT_TRUE(run(clients.revoke("claude-desktop")));
  EXPECT_EQ(run(clients.add_to_claude_desktop("claude-desktop", desktop.token)).error(), refused);

  // This registry has no config path. The store already holds a claude-desktop client, so the id
  // is taken from the answer and not written out.
  auto nowhere = load();
  auto x = add(*nowhere, McpClientKind::claude_desktop);
  auto unknown = run(nowhere->add_to_claude_desktop(x.client.id, x.token));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), host::ToolErrorInfo(host::ToolErrorCode::unavailable,
                                                 "Corvane doesn\u2019t know where Claude Desktop\u2019s config is on "
                                                 "this computer")
                                 .with_retryable(true));
}

}  // namespace
}  // namespace corvane::runtime::mcp
