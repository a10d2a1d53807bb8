// The runtime's assembly, its start-up clean-up, the ready line, the discovery
// file and launch tickets.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "async/clock.hpp"
#include "async/oneshot.hpp"
#include "core/private_files.hpp"
#include "core/json/json.hpp"
#include "runtime/assembly/announce.hpp"
#include "runtime/assembly/runtime.hpp"
#include "runtime/assembly/startup_cleanup.hpp"
#include "store/approvals_repo.hpp"
#include "http_client.hpp"
#include "test_support.hpp"

namespace corvane::runtime {
namespace {
namespace asio = boost::asio;
namespace fs = std::filesystem;
using testing::TempDir;

// The tests assemble a runtime inside the test process and, in two cases, serve real HTTP requests
// from it over a local port. The fixture runs an io_context on two threads, so the test thread can
// block on futures while coroutines make progress. A built runtime is moved into Runtime::serve
// together with a stop callback that waits on a oneshot, and sending on that oneshot begins the
// shutdown. The announcement, ticket and clean-up helpers are called directly, without the
// fixture.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Assembly : public ::testing::Test {
 protected:
  // The threads start in the constructor body, after the members are initialised. The work guard
  // therefore already exists, and run() can't return early for lack of work.
  Assembly() {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  // Dropping the guard and stopping the context make run() return even if handlers are still
  // queued. The threads must be joined before the members they use are destroyed.
  ~Assembly() override {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  // Blocks until the build coroutine has finished, so call it from the test thread and not from a
  // handler on io_. The strand keeps the coroutine's steps from overlapping while two threads run
  // the context.
  std::expected<std::unique_ptr<Runtime>, std::string> build(ServeConfig config,
                                                             std::vector<ModuleBuilder> extra = {}) {
    return asio::co_spawn(asio::make_strand(io_), Runtime::build(std::move(config), std::move(extra), io_.get_executor(), blocking_),
                          asio::use_future)
        .get();
  }

  // Declared first because the work guard is made from its executor; members are destroyed in
  // reverse order, so the context outlives the guard.
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
  async::BlockingPool blocking_{2};
  std::vector<std::thread> threads_;
};

// A module that registers no tools and offers a topic name the runtime already uses, to provoke a
// clash during assembly.
class DuplicateTopic final : public host::Module {
 public:
  std::string name() const override { return "dup"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry&) override { return {}; }
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext& ctx) override {
    return {std::make_shared<host::CardStore>(ctx.bus)};  // a second `cards`
  }
};

TEST_F(Assembly, WithoutDataDirectory) {
  auto rt = build({});
  ASSERT_TRUE(rt.has_value()) << rt.error();
  auto& r = **rt;
  EXPECT_NE(r.state->port, 0);
  // The listener is bound during the build, so the real port is known before anything is served.
  EXPECT_EQ(r.listener.local_endpoint().port(), r.state->port);
  EXPECT_TRUE(std::regex_match(r.state->token, std::regex("tss_[0-9a-f]{64}")));
  EXPECT_EQ(r.state->version, "0.1.0");
  // With no data directory there is no place for a discovery file and nothing to lock. No ticket
  // writer was configured either, so there is no launch ticket.
  EXPECT_FALSE(r.discovery_dir.has_value());
  EXPECT_FALSE(r.lock);
  EXPECT_FALSE(r.state->launch_tickets->current().has_value());
  for (const char* topic : {"tool.calls", "approvals", "drafts", "notifications", "health", "capabilities", "settings",
                            "cards"})
    EXPECT_TRUE(r.bus->has_topic(topic)) << topic;
  EXPECT_TRUE(r.registry->get("settings.get") != nullptr);

  // The first runtime is still alive and holding its port, so both must coexist, and each build
  // makes its own token.
  auto again = build({});
  ASSERT_TRUE(again.has_value());
  EXPECT_NE((*again)->state->token, r.state->token);
}

TEST_F(Assembly, StartFailures) {
  // Assembly must fail on a repeated topic instead of replacing the first one, and the message
  // names both the topic and the module.
  auto dup = build({}, {[](const host::ModuleContext&) -> std::expected<std::shared_ptr<host::Module>, std::string> {
                     return std::make_shared<DuplicateTopic>();
                   }});
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error(), "topic cards of module dup");

  auto failing = build({}, {[](const host::ModuleContext&) -> std::expected<std::shared_ptr<host::Module>, std::string> {
                         return std::unexpected(std::string("boom"));
                       }});
  ASSERT_FALSE(failing.has_value());
  // The builder's own message is kept, with a prefix that tells which step failed.
  EXPECT_EQ(failing.error(), "building a module: boom");

  TempDir a, b;
  // This lock covers directory a, while the first configuration below points at b. The build has
  // to refuse the pair, as holding one directory's lock says nothing about another.
  auto lock = lock_data_dir(a.path());
  ASSERT_TRUE(lock.has_value());
  ServeConfig other;
  other.data_dir = b.path();
  other.lock = *lock;
  auto wrong = build(std::move(other));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), "the data directory lock is for " + a.path().string() + ", not " + b.path().string());

  ServeConfig slash;
  // Appending an empty path adds a trailing separator, so /x becomes /x/. The lock check must
  // still treat both spellings as the same directory.
  slash.data_dir = a.path() / "";
  slash.lock = *lock;
  EXPECT_TRUE(build(std::move(slash)).has_value());

  TempDir c;
  // A regular file where the ticks folder belongs makes creating that folder fail.
  std::ofstream(c.path() / "ticks") << "a file";
  ServeConfig blocked;
  blocked.data_dir = c.path();
  auto folder = build(std::move(blocked));
  ASSERT_FALSE(folder.has_value());
  // rfind with position 0 only matches at the start, so this is a prefix test. The rest of the
  // message is the system's error text, which varies by platform.
  EXPECT_EQ(folder.error().rfind("creating " + (c.path() / "ticks").string() + ": ", 0), 0u) << folder.error();
}

TEST_F(Assembly, BusyPortFails) {
  // Port 0 lets the system pick a free port. The acceptor stays open for the whole test, so the
  // runtime can't bind the same one.
  asio::ip::tcp::acceptor taken(io_, {asio::ip::address_v4::loopback(), 0});
  ServeConfig config;
  config.port = taken.local_endpoint().port();
  auto rt = build(std::move(config));
  ASSERT_FALSE(rt.has_value());
  EXPECT_EQ(rt.error().rfind("binding 127.0.0.1:" + std::to_string(taken.local_endpoint().port()) + ": ", 0), 0u)
      << rt.error();
}

TEST_F(Assembly, ServesUntilStoppedAndCleansUp) {
  TempDir dir;
  // Stands for a link left by an earlier run. The build itself removes it, before serving starts.
  std::ofstream(dir.path() / "launch-link") << "old";
  std::vector<std::string> tickets;
  std::mutex m;
  ServeConfig config;
  config.data_dir = dir.path();
  config.launch_ticket_writer = [&](std::string_view t) {
    // The writer may be called on an io thread, so access to the list is guarded.
    std::lock_guard lock(m);
    tickets.emplace_back(t);
  };
  auto rt = build(std::move(config));
  ASSERT_TRUE(rt.has_value()) << rt.error();
  EXPECT_FALSE(fs::exists(dir.path() / "launch-link"));
  for (const char* folder : {"blobs", "ticks", "logs"}) EXPECT_TRUE(core::is_private_to_owner(dir.path() / folder));
  auto first = (*rt)->state->launch_tickets->current();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(std::regex_match(*first, std::regex("tst_[0-9a-f]{64}")));
  EXPECT_TRUE(tickets.empty());  // minted, not yet announced
  // Copied now because the runtime is moved into serve below, after which rt no longer owns it.
  auto port = (*rt)->state->port;

  auto [stop_tx, stop_rx] = async::make_oneshot<int>();
  // Shared ownership lets the stop callback be copied while every copy waits on the same receiver.
  auto rx = std::make_shared<async::OneshotReceiver<int>>(std::move(stop_rx));
  auto served = asio::co_spawn(
      asio::make_strand(io_), Runtime::serve(std::move(*rt), [rx]() -> asio::awaitable<void> { co_await rx->recv(); }),
      asio::use_future);

  auto health = testing::http_request(port, testing::http::verb::get, "/healthz");
  EXPECT_EQ(health.status, 200);
  // The discovery file is written before the server answers.
  auto discovery = read_file(dir.path() / "discovery.json");
  // The server runs inside the test process, so the expected pid is our own.
  EXPECT_EQ(discovery, "{\"port\":" + std::to_string(port) + ",\"pid\":" + std::to_string(::getpid()) +
                           ",\"version\":\"0.1.0\"}\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "discovery.json").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  stop_tx.send(1);
  // Waits until shutdown is complete; only then can the test expect the discovery file to be gone.
  auto result = served.get();
  EXPECT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(fs::exists(dir.path() / "discovery.json"));
}

TEST_F(Assembly, StopGivesOpenRequestsAGracePeriod) {
  // With a fake clock the grace period ends when the test says so, without real waiting.
  auto clock = std::make_shared<async::FakeClock>();
  ServeConfig config;
  config.clock = clock;
  auto rt = build(std::move(config));
  ASSERT_TRUE(rt.has_value()) << rt.error();
  auto port = (*rt)->state->port;

  // Tells the test that the handler is running. Stopping earlier could find no open request, and
  // the grace period wouldn't be exercised.
  std::promise<void> entered;
  auto [release_tx, release_rx] = async::make_oneshot<int>();
  auto release = std::make_shared<async::OneshotReceiver<int>>(std::move(release_rx));
  (*rt)->routes.push_back([&entered, release](server::Router& router) {
    // The handler waits on the oneshot after reporting in, which keeps its request open across the
    // stop until the test releases it.
    router.add("/hang", server::http::verb::get, [&entered, release](server::Request&) -> asio::awaitable<server::Reply> {
      entered.set_value();
      co_await release->recv();
      co_return server::Reply(server::not_found());
    });
  });

  auto [stop_tx, stop_rx] = async::make_oneshot<int>();
  auto stop = std::make_shared<async::OneshotReceiver<int>>(std::move(stop_rx));
  auto served = asio::co_spawn(
      asio::make_strand(io_), Runtime::serve(std::move(*rt), [stop]() -> asio::awaitable<void> { co_await stop->recv(); }),
      asio::use_future);
  // The HTTP call blocks until a reply comes, so it needs a thread of its own.
  auto hanging = std::async(std::launch::async, [port] {
    return testing::http_request(port, testing::http::verb::get, "/hang");
  });
  entered.get_future().wait();
  stop_tx.send(1);
  // The grace timer is the only sleeper on the fake clock.
  while (clock->sleepers() == 0) std::this_thread::yield();
  // A zero wait only polls. With the request open and fake time unmoved, serve must not have
  // finished.
  EXPECT_EQ(served.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // Advancing by exactly the grace period is enough for serve to return, although the handler is
  // still waiting.
  clock->advance(Runtime::kGrace);
  auto result = served.get();
  EXPECT_TRUE(result.has_value()) << result.error();

  // Releasing the handler after serve has returned still gets its 404 to the client, so the end of
  // the grace period doesn't cut the open connection.
  release_tx.send(1);
  EXPECT_EQ(hanging.get().status, 404);
}

TEST(Announce, Lines) {
  EXPECT_EQ(ready_line(4567, "tss_ab", "0.1.0"),
            R"({"event":"ready","port":4567,"token":"tss_ab","version":"0.1.0"})");
  // Quotes and newlines in a value are escaped. In this raw string \n is a backslash and an n, so
  // the output stays on one line.
  EXPECT_EQ(ready_line(1, "a\"b\n", "0.1.0"), R"({"event":"ready","port":1,"token":"a\"b\n","version":"0.1.0"})");
  EXPECT_EQ(launch_line("tst_1"), R"({"event":"launch","ticket":"tst_1"})");
}

TEST(Announce, DiscoveryFileIsRemovedOnlyWhenItNamesUs) {
  TempDir dir;
  ASSERT_TRUE(write_discovery_file(dir.path(), 1234, 42, "0.1.0").has_value());
  EXPECT_EQ(read_file(dir.path() / "discovery.json"), "{\"port\":1234,\"pid\":42,\"version\":\"0.1.0\"}\n");
  // The file names pid 42, so a call for pid 43 leaves it alone. This keeps a stopping process
  // from deleting a file that another one has written.
  remove_discovery_file(dir.path(), 43);
  EXPECT_TRUE(fs::exists(dir.path() / "discovery.json"));
  remove_discovery_file(dir.path(), 42);
  EXPECT_FALSE(fs::exists(dir.path() / "discovery.json"));
  remove_launch_link(dir.path());  // missing: no error
  // Writing doesn't create a missing directory; it reports an error.
  EXPECT_FALSE(write_discovery_file(dir.path() / "missing", 1, 1, "0.1.0").has_value());
}

TEST(LaunchTicketsBook, MintsRedeemsAndWrites) {
  // Without a writer the book is still created, but it holds no ticket, redeems nothing, and
  // announcing has no effect.
  auto none = LaunchTickets::create(nullptr);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE((*none)->current());
  EXPECT_FALSE((*none)->redeem(""));
  (*none)->announce();

  std::vector<std::string> written;
  int n = 0;
  // The counter makes tickets predictable. Creation mints tst_1 but doesn't write it; announce
  // does that. Redeeming tst_1 uses it up, then mints and writes tst_2.
  auto book = LaunchTickets::create([&](std::string_view t) { written.emplace_back(t); },
                                    [&]() -> std::expected<std::string, std::string> {
                                      return "tst_" + std::to_string(++n);
                                    });
  ASSERT_TRUE(book.has_value());
  (*book)->announce();
  EXPECT_EQ(written, std::vector<std::string>{"tst_1"});
  // tst_2 doesn't exist yet, and a failed attempt must leave tst_1 usable.
  EXPECT_FALSE((*book)->redeem("tst_2"));
  EXPECT_TRUE((*book)->redeem("tst_1"));
  EXPECT_FALSE((*book)->redeem("tst_1"));  // used up
  // Still two entries: neither failed attempt caused another ticket to be written.
  EXPECT_EQ(written, (std::vector<std::string>{"tst_1", "tst_2"}));

  // The first ticket is minted during creation, so a failing generator makes create fail, with its
  // message unchanged.
  auto broken = LaunchTickets::create([](std::string_view) {},
                                      []() -> std::expected<std::string, std::string> {
                                        return std::unexpected(std::string("unexpected situation"));
                                      });
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(), "unexpected situation");
}

TEST(StartupCleanup, CancelsWhatAPreviousRunLeftOpen) {
  auto db = store::Store::open_temp();
  ASSERT_TRUE(db.has_value());
  store::ApprovalsRepo approvals(*db);
  store::DraftsRepo drafts(*db);
  // The JSON body repeats the id, time, status and tool held in the columns, so both are built
  // from the same arguments and can't disagree. With at = 2, stale_at is 12.
  auto approval = [](std::string id, std::int64_t at, std::string status) {
    return store::ApprovalRow{.approval_id = id, .financial = true, .status = status, .tool = "orders.submit",
                              .session_id = std::nullopt, .draft_id = std::nullopt, .created_at = at,
                              .stale_at = at + 10,
                              .body = R"({"createdAt":)" + std::to_string(at) + R"(,"id":")" + id +
                                      R"(","kind":"financial","resolution":null,"status":")" + status +
                                      R"(","tool":"orders.submit"})"};
  };
  ASSERT_TRUE(approvals.put(approval("apr_b", 2, "pending"), 1).has_value());
  ASSERT_TRUE(approvals.put(approval("apr_a", 1, "pending"), 1).has_value());
  // An approval that is already decided sits beside the two pending ones.
  ASSERT_TRUE(approvals.put(approval("apr_c", 3, "approved"), 1).has_value());
  // A live draft tied to the pending apr_a, so the clean-up meets an open approval and its draft
  // together.
  ASSERT_TRUE(drafts.put(store::DraftRow{.draft_id = "d1", .approval_id = "apr_a", .account = "paper-main",
                                         .instrument = "NQZ6.CME", .tool = "orders.submit", .live = true,
                                         .created_at = 1,
                                         .body = R"({"account":"paper-main","approvalId":"apr_a","createdAt":1,)"
                                                 R"("draftId":"d1","instrument":"NQZ6.CME","status":"live","tool":"orders.submit"})"},
                         1)
                  .has_value());

  // Approvals and drafts are cancelled by separate calls, so start-up needs both to leave nothing
  // open.
  ASSERT_TRUE(cancel_leftover_approvals(*db, 100).has_value());
  ASSERT_TRUE(cancel_leftover_drafts(*db, 100).has_value());
  // Reading back through the repositories shows that the clean-up reached the stored rows.
  auto pending = approvals.pending();
  ASSERT_TRUE(pending.has_value());
  EXPECT_TRUE(pending->empty());
  auto live = drafts.live(std::nullopt);
  ASSERT_TRUE(live.has_value());
  EXPECT_TRUE(live->empty());
}

}  // namespace
}  // namespace corvane::runtime
