// The runtime's assembly, its start-up clean-up, the ready line, the discovery
// file and launch tickets.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <future>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "agent/module/agent_module.hpp"
#include "async/clock.hpp"
#include "async/oneshot.hpp"
#include "core/private_files.hpp"
#include "core/json/json.hpp"
#include "runtime/assembly/announce.hpp"
#include "runtime/assembly/runtime.hpp"
#include "runtime/datadir/startup_cleanup.hpp"
#include "store/approvals_repo.hpp"
#include "runtime/http_client.hpp"
#include "runtime/test_support.hpp"
#include "runtime/ws_fixture.hpp"

namespace corvane::runtime {
namespace {
namespace asio = boost::asio;
namespace fs = std::filesystem;
using testing::TempDir;

// Gives back the whole file byte for byte, which lets the tests compare exact contents. A file
// that cannot be opened yields an empty string rather than an error, so a missing file shows up as
// a failed comparison.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs coroutines of the runtime on two background threads while the test thread blocks on
// futures. The test body therefore sees plain results, and whatever a test shares with a handler
// or callback is touched from more than one thread.
class Assembly : public ::testing::Test {
 protected:
  Assembly() {
    // The members are initialised before this body runs, so the work guard already holds the
    // io_context open. Without it, `run` could return at once for lack of work and later
    // coroutines would never be resumed.
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Assembly() override {
    // The threads must be joined before the members go: destroying a joinable std::thread
    // terminates the process. Stopping the io_context makes `run` return even if handlers are
    // still queued or suspended.
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  // Spawns the build on a strand of its own and waits for the outcome. A failed start comes back
  // as the error string, while an exception thrown inside the coroutine is rethrown here by `get`.
  std::expected<std::unique_ptr<Runtime>, std::string> build(ServeConfig config,
                                                             std::vector<ModuleBuilder> extra = {}) {
    return asio::co_spawn(asio::make_strand(io_), Runtime::build(std::move(config), std::move(extra), io_.get_executor(), blocking_),
                          asio::use_future)
        .get();
  }
  // Serves a built runtime and stops it at once: a runtime that was built is always
  // served, and only the end of `serve` joins its tasks and writers (a dropped one would
  // leave them running, holding its database).
  std::expected<void, std::string> serve_and_stop(std::unique_ptr<Runtime> rt) {
    // The stop coroutine finishes without suspending, so the stop condition is met as soon as it
    // is awaited. The result is that of the whole serve, start to finish.
    return asio::co_spawn(asio::make_strand(io_), Runtime::serve(std::move(rt), []() -> asio::awaitable<void> { co_return; }),
                          asio::use_future)
        .get();
  }

  // The pool goes after the io_context: a request the stop dropped is destroyed with
  // the io_context, and the runtime it holds may still name the pool.
  async::BlockingPool blocking_{2};
  asio::io_context io_;
  // Declared after `io_` because its initialiser takes the executor from it; members are
  // initialised in declaration order.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
  std::vector<std::thread> threads_;
};

// A module that fails at the topic stage: its tools register without error, and the clash comes
// from a card store on the runtime's bus, where a `cards` topic already exists.
class DuplicateTopic final : public host::Module {
 public:
  std::string name() const override { return "dup"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry&) override { return {}; }
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext& ctx) override {
    return {std::make_shared<host::CardStore>(ctx.bus)};  // a second `cards`
  }
};

// Registers a tool that the settings module has registered already.
class DuplicateTool final : public host::Module {
 public:
  std::string name() const override { return "dup"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override {
    // Hands the registry's refusal back unchanged, so the text that `build` reports ends with the
    // registry's own words.
    return registry.register_tool(std::make_shared<testing::EchoTool>(testing::spec("settings.get", host::ToolRisk::read)));
  }
};

// Builds with a default configuration and checks what exists without a data directory: a bound
// port, a token, the topics and the tools, but no lock, discovery folder or launch ticket.
TEST_F(Assembly, WithoutDataDirectory) {
  auto rt = build({});
  ASSERT_TRUE(rt.has_value()) << rt.error();
  auto& r = **rt;
  EXPECT_NE(r.state->port, 0);
  // The state must carry the port the listener really got, since that is the number clients are
  // told.
  EXPECT_EQ(r.listener.local_endpoint().port(), r.state->port);
  // The token is a fixed prefix and 64 lowercase hex digits, which is room for 32 bytes. The match
  // covers the whole string, so extra characters at either end fail.
  EXPECT_TRUE(std::regex_match(r.state->token, std::regex("tss_[0-9a-f]{64}")));
  EXPECT_EQ(r.state->version, "0.1.0");
  EXPECT_FALSE(r.discovery_dir.has_value());
  EXPECT_FALSE(r.lock);
  // No launch ticket writer was configured, so there is no current ticket to hand out.
  EXPECT_FALSE(r.state->tickets->current().has_value());
  for (const char* topic : {"tool.calls", "approvals", "drafts", "notifications", "health", "capabilities", "settings",
                            "cards"})
    EXPECT_TRUE(r.bus->has_topic(topic)) << topic;
  EXPECT_TRUE(r.registry->get("settings.get") != nullptr);
  // Uploads need a data directory: the analyst runs without a folder for them.
  std::shared_ptr<corvane::agent::AgentModule> analyst;
  // Finds the analyst by its type rather than by its name or place in the list, so reordering the
  // modules does not break the test.
  for (const auto& m : r.modules)
    if (auto a = std::dynamic_pointer_cast<corvane::agent::AgentModule>(m)) analyst = a;
  ASSERT_TRUE(analyst && analyst->service());
  EXPECT_FALSE(analyst->service()->attachments());

  // A second runtime is built while the first is still alive, which shows that two can coexist in
  // one process and that the token is made anew for each build.
  auto again = build({});
  ASSERT_TRUE(again.has_value());
  EXPECT_NE((*again)->state->token, r.state->token);
  EXPECT_TRUE(serve_and_stop(std::move(*again)).has_value());
  EXPECT_TRUE(serve_and_stop(std::move(*rt)).has_value());
}

// Each block makes the start fail at another stage and checks the wording, because the prefix of
// the message tells which stage and module stopped it. The one exception is the trailing slash
// case, which must succeed.
TEST_F(Assembly, StartFailures) {
  // The extra builder itself succeeds; the failure comes later, when the topics of the finished
  // module are registered.
  auto dup = build({}, {[](const host::ModuleContext&) -> std::expected<std::shared_ptr<host::Module>, std::string> {
                     return std::make_shared<DuplicateTopic>();
                   }});
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error(), "topic cards of module dup: topic cards is already registered");

  auto tools = build({}, {[](const host::ModuleContext&) -> std::expected<std::shared_ptr<host::Module>, std::string> {
                       return std::make_shared<DuplicateTool>();
                     }});
  ASSERT_FALSE(tools.has_value());
  EXPECT_EQ(tools.error(), "registering the tools of module dup: tool settings.get is already registered");

  // Here the builder fails, so there is no module whose name could be given and the message
  // carries just the builder's text.
  auto failing = build({}, {[](const host::ModuleContext&) -> std::expected<std::shared_ptr<host::Module>, std::string> {
                         return std::unexpected(std::string("boom"));
                       }});
  ASSERT_FALSE(failing.has_value());
  EXPECT_EQ(failing.error(), "building a module: boom");

  TempDir a, b;
  // The lock is taken for the first folder and offered with the second. Accepting it would let a
  // runtime write to a folder that nobody has locked.
  auto lock = lock_data_dir(a.path());
  ASSERT_TRUE(lock.has_value());
  ServeConfig other;
  other.data_dir = b.path();
  // Copies the lock handle instead of moving it, because the trailing slash case below needs it
  // again.
  other.lock = *lock;
  auto wrong = build(std::move(other));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), "the data directory lock is for " + a.path().string() + ", not " + b.path().string());

  ServeConfig slash;
  // Appending an empty path adds a trailing separator, so `/tmp/x` becomes `/tmp/x/`. Both name
  // the same folder, and the lock must be accepted for either spelling.
  slash.data_dir = a.path() / "";
  slash.lock = *lock;
  auto slashed = build(std::move(slash));
  ASSERT_TRUE(slashed.has_value()) << slashed.error();
  EXPECT_TRUE(serve_and_stop(std::move(*slashed)).has_value());

  TempDir c;
  // A regular file stands where the `ticks` folder belongs, so the folder cannot be created. The
  // temporary stream is closed at the end of this statement, before the build starts.
  std::ofstream(c.path() / "ticks") << "a file";
  ServeConfig blocked;
  blocked.data_dir = c.path();
  auto folder = build(std::move(blocked));
  ASSERT_FALSE(folder.has_value());
  // `rfind` with position 0 tests for a prefix. The rest of the message is the system's own error
  // text, which is not pinned; it is printed if the check fails.
  EXPECT_EQ(folder.error().rfind("creating " + (c.path() / "ticks").string() + ": ", 0), 0u) << folder.error();
}

TEST_F(Assembly, BusyPortFails) {
  // Binding to port 0 lets the system choose a free port, and the acceptor keeps it for the whole
  // test. A hard-coded number could collide with something else on the machine.
  asio::ip::tcp::acceptor taken(io_, {asio::ip::address_v4::loopback(), 0});
  ServeConfig config;
  config.port = taken.local_endpoint().port();
  auto rt = build(std::move(config));
  ASSERT_FALSE(rt.has_value());
  EXPECT_EQ(rt.error().rfind("binding 127.0.0.1:" + std::to_string(taken.local_endpoint().port()) + ": ", 0), 0u)
      << rt.error();
}

// The files of the data directory this process holds open.
std::vector<std::string> open_files_under(const fs::path& dir) {
  std::vector<std::string> out;
  // The links in /proc show resolved paths, so the folder has to be resolved as well or a
  // symlinked temp directory would never match. The closing slash keeps `/tmp/a` from matching
  // files under `/tmp/ab`.
  const std::string prefix = fs::weakly_canonical(dir).string() + "/";
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
    // A descriptor may be closed between listing and reading; that gives an error and the entry is
    // skipped. A file deleted while open still counts, because Linux puts its ` (deleted)` mark
    // after the path and the prefix still matches.
    auto target = fs::read_symlink(fd.path(), ec);
    if (!ec && target.string().rfind(prefix, 0) == 0) out.push_back(target.string());
  }
  return out;
}

// A start that fails after the database, the paper broker and the audit writer are up
// has ended their work and closed the database by the time it answers.
TEST_F(Assembly, AFailedStartClosesTheDatabase) {
  TempDir dir;
  asio::ip::tcp::acceptor taken(io_, {asio::ip::address_v4::loopback(), 0});
  ServeConfig config;
  config.data_dir = dir.path();
  // The occupied port is what makes this start fail; the data directory itself is usable.
  config.port = taken.local_endpoint().port();
  auto rt = build(std::move(config));
  ASSERT_FALSE(rt.has_value());
  // Comparing with an empty vector instead of calling `empty` makes a failure print the paths that
  // are still open.
  EXPECT_EQ(open_files_under(dir.path()), std::vector<std::string>{});
}

// Follows one runtime with a data directory through its life: the build clears the old launch
// link, makes the folders and mints a ticket, serving writes the discovery file, and stopping
// removes it again.
TEST_F(Assembly, ServesUntilStoppedAndCleansUp) {
  TempDir dir;
  // Stands for a link left by an earlier run. It must be gone once the build returns, before a new
  // ticket is announced.
  std::ofstream(dir.path() / "launch-link") << "old";
  std::vector<std::string> tickets;
  std::mutex m;
  ServeConfig config;
  config.data_dir = dir.path();
  // The callback captures locals of the test by reference, which is sound because the test waits
  // for `serve` to end before they go. It can run on a pool thread, hence the mutex.
  config.launch_ticket_writer = [&](std::string_view t) {
    std::lock_guard lock(m);
    tickets.emplace_back(t);
  };
  auto rt = build(std::move(config));
  ASSERT_TRUE(rt.has_value()) << rt.error();
  EXPECT_FALSE(fs::exists(dir.path() / "launch-link"));
  // The build creates these folders, including the nested one, and each must be closed to other
  // users from the start.
  for (const char* folder : {"blobs", "ticks", "logs", "agents", "agents/attachments"})
    EXPECT_TRUE(core::is_private_to_owner(dir.path() / folder)) << folder;
  auto first = (*rt)->state->tickets->current();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(std::regex_match(*first, std::regex("tst_[0-9a-f]{64}")));
  EXPECT_TRUE(tickets.empty());  // minted, not yet announced
  // Read now because the runtime is moved into `serve` below; after that `*rt` is an empty
  // pointer.
  auto port = (*rt)->state->port;

  // The oneshot is the stop signal: `serve` waits on the receiving end until the test sends a
  // value. The receiver is shared with the stop callable, so it stays alive while that callable
  // may still wait on it.
  auto [stop_tx, stop_rx] = async::make_oneshot<int>();
  auto rx = std::make_shared<async::OneshotReceiver<int>>(std::move(stop_rx));
  auto served = asio::co_spawn(
      asio::make_strand(io_), Runtime::serve(std::move(*rt), [rx]() -> asio::awaitable<void> { co_await rx->recv(); }),
      asio::use_future);

  // This can run before `serve` has begun to accept. It relies on the listener having been opened
  // during the build, so that an early connection waits in the queue instead of being refused.
  auto health = testing::http_request(port, testing::http::verb::get, "/healthz");
  EXPECT_EQ(health.status, 200);
  // The discovery file is written before the server answers.
  auto discovery = read_file(dir.path() / "discovery.json");
  // Pins the exact bytes, field order and final newline included. The pid is the test's own,
  // because the runtime lives in this process.
  EXPECT_EQ(discovery, "{\"port\":" + std::to_string(port) + ",\"pid\":" + std::to_string(::getpid()) +
                           ",\"version\":\"0.1.0\"}\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "discovery.json").c_str(), &st), 0);
  // The mode also holds the file type bits, so it is masked down to the permissions: read and
  // write for the owner, nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  stop_tx.send(1);
  // Blocks until `serve` has ended, so the removal of the discovery file is finished before the
  // next check looks for it.
  auto result = served.get();
  EXPECT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(fs::exists(dir.path() / "discovery.json"));
}

// Holds one request open across a stop and shows that `serve` waits for the grace period, then
// returns although the request is still unanswered. Time is driven by hand, so no real waiting is
// involved.
TEST_F(Assembly, StopGivesOpenRequestsAGracePeriod) {
  auto clock = std::make_shared<async::FakeClock>();
  ServeConfig config;
  // The test keeps its own reference to the clock, as the configuration and then the runtime are
  // moved away.
  config.clock = clock;
  auto rt = build(std::move(config));
  ASSERT_TRUE(rt.has_value()) << rt.error();
  auto port = (*rt)->state->port;

  // Tells the test thread that the handler is running. A promise can be set once, so the route
  // must be requested a single time; a second request would throw.
  std::promise<void> entered;
  auto [release_tx, release_rx] = async::make_oneshot<int>();
  auto release = std::make_shared<async::OneshotReceiver<int>>(std::move(release_rx));
  (*rt)->routes.push_back([&entered, release](server::Router& router) {
    // The handler parks itself until the test releases it. It holds `entered` by reference, which
    // stays valid because the test waits for the response before it returns.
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
  // The request blocks until it is answered, so it gets a thread of its own; on the test thread it
  // would never get as far as the release.
  auto hanging = std::async(std::launch::async, [port] {
    return testing::http_request(port, testing::http::verb::get, "/hang");
  });
  // Ensures the request is really open before the stop is sent. Otherwise `serve` might find
  // nothing to wait for and end early.
  entered.get_future().wait();
  // Background tasks sleep on the same clock, so the grace timer is told apart by its
  // deadline (advancing before it sleeps would leave it waiting forever). The clock steps
  // off the start first: the health task ticks every 5 s from there.
  clock->advance(std::chrono::milliseconds(1));
  // Must be read after the clock has stepped and before the stop is sent. The clock stands still
  // from here until the grace advance, so `serve` works out the same deadline.
  const auto grace_end = clock->now() + Runtime::kGrace;
  stop_tx.send(1);
  while (clock->sleepers_until(grace_end) == 0) std::this_thread::yield();
  // A zero wait merely polls. The grace timer is asleep and the clock has not moved, so `serve`
  // must still be pending.
  EXPECT_EQ(served.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // Moves the clock exactly onto `grace_end`, which wakes the timer; no more than the full period
  // is needed.
  clock->advance(Runtime::kGrace);
  auto result = served.get();
  EXPECT_TRUE(result.has_value()) << result.error();

  // `serve` has returned, yet the fixture's threads still run the handler. The request was left
  // behind rather than destroyed, so releasing it now still brings its 404 to the client.
  release_tx.send(1);
  EXPECT_EQ(hanging.get().status, 404);
}

// The runtime's own tools in the order their modules register them, with each tool's
// input record and whether it previews an approval itself. A module whose tools are all
// built goes into kCompleteModules; until then the tools it has so far are checked.
struct TableEntry {
  std::string_view module;
  std::string_view tool;
  // Compared with the `title` of the tool's input schema. Rows that give the same name must also
  // have equal schemas.
  std::string_view input;
  bool own_preview;
};
// The order of the rows is part of the test: tools that are registered must come in this sequence.
// Tool names must not repeat, because the lookup map keeps the first row of a name.
constexpr TableEntry kToolTable[] = {
    {"workspace", "layout.get", "LayoutGetInput", false},
    {"workspace", "layout.save", "LayoutSaveInput", true},
    {"workspace", "workspace.save", "WorkspaceDocumentInput", false},
    {"workspace", "workspace.revert", "WorkspaceDocumentInput", false},
    {"workspace", "layout.list", "LayoutListInput", false},
    {"workspace", "layout.delete", "LayoutDeleteInput", false},
    {"workspace", "workspace.open_tile", "WorkspaceOpenTileInput", false},
    {"workspace", "chart.get_state", "ChartTarget", false},
    {"workspace", "chart.set_symbol", "ChartSetSymbolInput", false},
    {"workspace", "chart.set_timeframe", "ChartSetTimeframeInput", false},
    {"workspace", "chart.set_chart_type", "ChartSetChartTypeInput", false},
    {"workspace", "chart.set_hours", "ChartSetHoursInput", false},
    {"workspace", "chart.set_drawing_sources", "ChartSetDrawingSourcesInput", false},
    {"workspace", "chart.add_layer", "ChartAddLayerInput", false},
    {"workspace", "chart.list_layer_kinds", "LayerKindsInput", false},
    {"workspace", "chart.update_layer", "ChartUpdateLayerInput", false},
    {"workspace", "chart.remove_layer", "ChartRemoveLayerInput", false},
    {"workspace", "chart.annotate", "ChartAnnotateInput", false},
    {"workspace", "chart.clear_annotations", "ChartClearAnnotationsInput", false},
    {"workspace", "chart.report_viewport", "ChartReportViewportInput", false},
    {"workspace", "chart.add_drawing", "ChartAddDrawingInput", false},
    {"workspace", "chart.update_drawing", "ChartUpdateDrawingInput", false},
    {"workspace", "chart.remove_drawing", "ChartRemoveDrawingInput", false},
    {"workspace", "workspace.close_tile", "WorkspaceTileInput", false},
    {"workspace", "workspace.focus_tile", "WorkspaceTileInput", false},
    {"workspace", "workspace.apply_preset", "WorkspaceApplyPresetInput", false},
    {"workspace", "workspace.set_tile_settings", "WorkspaceSetTileSettingsInput", false},
    {"workspace", "workspace.move_tile", "WorkspaceMoveTileInput", false},
    {"workspace", "workspace.set_view", "WorkspaceSetViewInput", false},
    {"workspace", "workspace.list_tiles", "WorkspaceListTilesInput", false},
    {"workspace", "workspace.maximize_tile", "WorkspaceMaximizeTileInput", false},
    {"workspace", "chart.set_link", "ChartSetLinkInput", false},
    {"workspace", "chart.set_viewport", "ChartSetViewportInput", false},
    {"workspace", "chart.undo_drawing", "ChartDrawingHistoryInput", false},
    {"workspace", "chart.redo_drawing", "ChartDrawingHistoryInput", false},
    {"workspace", "trade.get_panel", "TradeGetPanelInput", false},
    {"workspace", "trade.set_panel", "TradeSetPanelInput", true},
    {"workspace", "chart.list_templates", "ChartListTemplatesInput", false},
    {"workspace", "chart.save_template", "ChartSaveTemplateInput", false},
    {"workspace", "chart.apply_template", "ChartApplyTemplateInput", false},
    {"workspace", "chart.edit_template", "ChartEditTemplateInput", false},
    {"workspace", "chart.delete_template", "ChartDeleteTemplateInput", false},
    {"workspace", "chart.list_drawing_templates", "ChartListDrawingTemplatesInput", false},
    {"workspace", "chart.save_drawing_template", "ChartSaveDrawingTemplateInput", false},
    {"workspace", "chart.apply_drawing_template", "ChartApplyDrawingTemplateInput", false},
    {"workspace", "chart.set_default_drawing_template", "ChartSetDefaultDrawingTemplateInput", false},
    {"workspace", "chart.rename_drawing_template", "ChartRenameDrawingTemplateInput", false},
    {"workspace", "chart.delete_drawing_template", "ChartDeleteDrawingTemplateInput", false},
    {"workspace", "chart.list_indicator_presets", "ChartListIndicatorPresetsInput", false},
    {"workspace", "chart.save_indicator_preset", "ChartSaveIndicatorPresetInput", false},
    {"workspace", "chart.apply_indicator_preset", "ChartApplyIndicatorPresetInput", false},
    {"workspace", "chart.edit_indicator_preset", "ChartEditIndicatorPresetInput", false},
    {"workspace", "chart.delete_indicator_preset", "ChartDeleteIndicatorPresetInput", false},
    {"workspace", "chart.set_indicator_default", "ChartSetIndicatorDefaultInput", false},
    {"workspace", "ui.show_area", "UiShowAreaInput", false},
    {"workspace", "ui.show_workspace", "UiShowWorkspaceInput", false},
    {"workspace", "workspace.create", "WorkspaceCreateInput", false},
    {"workspace", "workspace.duplicate", "WorkspaceDuplicateInput", false},
    {"settings", "settings.get", "SettingsGetInput", false},
    {"settings", "settings.set", "SettingsSetInput", true},
    {"settings", "appearance.get_chart_theme", "ChartThemeGetInput", false},
    {"settings", "appearance.get_theme", "ThemeGetInput", false},
    {"settings", "appearance.save_theme", "ThemeSaveInput", false},
    {"settings", "appearance.rename_theme", "ThemeRenameInput", false},
    {"settings", "appearance.delete_theme", "ThemeDeleteInput", false},
    {"settings", "watchlists.list", "WatchlistsListInput", false},
    {"settings", "watchlists.create", "WatchlistsCreateInput", false},
    {"settings", "watchlists.rename", "WatchlistsRenameInput", false},
    {"settings", "watchlists.delete", "WatchlistsDeleteInput", false},
    {"settings", "watchlists.add", "WatchlistsAddInput", false},
    {"settings", "watchlists.remove", "WatchlistsRemoveInput", false},
    {"settings", "watchlists.move", "WatchlistsMoveInput", false},
    {"data", "runtime.data_info", "DataInfoInput", false},
    {"data", "runtime.backup", "BackupInput", false},
    {"telemetry", "telemetry.status", "TelemetryStatusInput", false},
    {"telemetry", "telemetry.config", "TelemetryConfigInput", false},
    {"telemetry", "telemetry.capture", "TelemetryCaptureInput", false},
    {"mcp", "mcp.list_clients", "McpListClientsInput", false},
    {"mcp", "mcp.add_client", "McpAddClientInput", false},
    {"mcp", "mcp.revoke_client", "McpRevokeClientInput", false},
    {"mcp", "mcp.set_client_policy", "McpSetClientPolicyInput", false},
    {"mcp", "mcp.add_to_claude_desktop", "McpAddToClaudeDesktopInput", false},
    {"account", "account.status", "AccountStatusInput", false},
    {"account", "account.sign_in", "AccountSignInInput", false},
    {"account", "account.sign_out", "AccountSignOutInput", false},
    {"connections", "connections.list", "ConnectionsListInput", false},
    {"connections", "connections.add_rithmic", "RithmicLoginInput", true},
    {"connections", "connections.test_rithmic", "RithmicLoginInput", true},
    {"connections", "connections.remove", "ConnectionIdInput", false},
    {"connections", "connections.reconnect", "ConnectionIdInput", false},
    {"connections", "connections.set_order_entry", "OrderEntryInput", false},
    {"connections", "connections.list_credentials", "CredentialsListInput", false},
    {"connections", "connections.test_credential", "ConnectionIdInput", false},
    {"connections", "connections.replace_rithmic", "RithmicLoginInput", true},
    {"connections", "connections.set_enabled", "ConnectionEnabledInput", false},
    {"connections", "connections.rithmic_directory", "RithmicDirectoryInput", false},
    {"connections", "connections.add_level_source", "AddLevelSourceInput", true},
    {"connections", "connections.test_level_source", "TestLevelSourceInput", true},
    {"cards", "cards.get", "GetCardInput", false},
    {"session-runner", "agent.trading_session", "TradingSessionInput", false},
    {"session-runner", "agent.start_trading_session", "TradingSessionInput", false},
    {"session-runner", "agent.wake_at", "WakeAtInput", false},
    {"feedback", "feedback.context", "FeedbackContextInput", false},
    {"feedback", "feedback.send", "FeedbackSendInput", false},
    {"feedback", "feedback.outbox", "FeedbackOutboxInput", false},
    {"feedback", "feedback.write_up", "FeedbackWriteUpInput", false},
    {"share", "share.chart", "ShareChartInput", false},
    {"share", "share.list", "ShareListInput", false},
    {"share", "share.delete", "ShareDeleteInput", false},
    {"share", "share.preview_conversation", "ShareConversationInput", false},
    {"share", "share.conversation", "ShareConversationInput", false},
    {"share", "share.setup", "ShareSetupInput", false},
    {"share", "share.open", "ShareOpenInput", false},
    {"share", "share.add", "ShareAddInput", false},
};
// For these modules a row whose tool is not registered is a failure; for other modules it is
// passed over. The names must match the first column of the table exactly.
const std::vector<std::string_view> kCompleteModules = {"feedback", "mcp", "settings", "workspace"};

// Tells whether a JSON Schema accepts null, which is how an optional field is recognised below.
// For example `{"type":["string","null"]}` does and `{"type":"string"}` does not.
bool allows_null(const core::json::Value& schema) {
  // A schema may be a bare boolean: `true` accepts any value, null included, and `false` accepts
  // none.
  if (schema.is_bool()) return schema.as_bool();
  const auto* type = schema.find("type");
  if (type && type->is_array())
    for (const auto& t : type->as_array())
      if (t == core::json::Value("null")) return true;
  if (const auto* any = schema.find("anyOf"))
    for (const auto& alt : any->as_array())
      if (allows_null(alt)) return true;
  return false;
}

// Every key of every object of a printed document, in order, is byte-ordered.
void expect_sorted_keys(const core::json::Value& v, const std::string& where) {
  if (v.is_array()) {
    // Elements keep the label of their parent, so a failure names the tool and the keys but not
    // the index.
    for (const auto& e : v.as_array()) expect_sorted_keys(e, where);
    return;
  }
  if (!v.is_object()) return;
  std::string last;
  bool first = true;
  for (const auto& [k, child] : v.as_object()) {
    // The flag exempts the first key, which has no predecessor. The comparison is strict and by
    // byte, so capitals come before small letters (`Z` is 0x5A, `a` is 0x61) and two equal
    // neighbours fail too.
    EXPECT_TRUE(first || last < k) << where << ": " << k << " after " << last;
    first = false;
    last = k;
    expect_sorted_keys(child, where);
  }
}

// Checks the registry in two passes: first the order and completeness against the table, then the
// form of each descriptor it lists, including those of tools that have no row in the table.
TEST_F(Assembly, ToolTableAndToolDescriptors) {
  auto rt = build(ServeConfig{});
  ASSERT_TRUE(rt.has_value()) << rt.error();
  // Refers into the runtime, so it must not be used after the runtime is moved away at the end.
  const host::ToolRegistry& registry = *(*rt)->registry;

  // Registration follows the table; modules marked complete have every tool.
  std::vector<std::string_view> expected_order;
  std::map<std::string_view, const TableEntry*> by_name;
  for (const auto& e : kToolTable) {
    by_name.emplace(e.tool, &e);
    const bool complete =
        std::find(kCompleteModules.begin(), kCompleteModules.end(), e.module) != kCompleteModules.end();
    // A registered tool joins the expected order. A missing one is left out of it, so a gap in an
    // unfinished module does not disturb the order of the rest.
    if (registry.get(e.tool)) expected_order.push_back(e.tool);
    else EXPECT_FALSE(complete) << e.tool << " of module " << e.module << " is not registered";
  }
  // Tools without a row are filtered out, so a new tool neither fails this test nor shifts the
  // comparison. What is compared is the relative order of the tools that the table knows.
  std::vector<std::string_view> order;
  for (const auto& name : registry.registration_order())
    if (by_name.contains(name)) order.push_back(name);
  EXPECT_EQ(order, expected_order);

  std::map<std::string_view, core::json::Value> input_of_record;
  for (const auto& d : registry.descriptors(false, std::nullopt, true)) {
    SCOPED_TRACE(d.name);
    std::string mcp_name = d.name;
    // Each dot becomes an underscore, so `chart.set_symbol` is expected as `chart_set_symbol`.
    std::replace(mcp_name.begin(), mcp_name.end(), '.', '_');
    EXPECT_EQ(d.mcp_name, mcp_name);
    auto descriptor = core::json::to_value(d);
    // Printing and parsing again makes the check look at the document as it is written out, not at
    // the order in which the value was put together.
    expect_sorted_keys(*core::json::parse(core::json::print(descriptor)), d.name);
    // `find` gives a pointer, and a key whose value is null still has one. The check is thus for
    // the key being present, whatever it holds.
    for (const char* hint : {"icon", "resultView", "activityLabel"})
      EXPECT_TRUE(descriptor.find("uiHints")->find(hint)) << hint << " is written, null when absent";

    const auto& in = d.input_schema;
    ASSERT_TRUE(in.is_object());
    EXPECT_EQ(*in.find("$schema"), core::json::Value("https://json-schema.org/draft/2020-12/schema"));
    ASSERT_TRUE(in.find("additionalProperties"));
    // Inputs are closed: an argument the schema does not name is invalid. Outputs below must not
    // carry this keyword at all.
    EXPECT_EQ(*in.find("additionalProperties"), core::json::Value(false));
    const auto& out = d.output_schema;
    ASSERT_TRUE(out.is_object());
    EXPECT_EQ(out.find("additionalProperties"), nullptr);
    // Both schemas must be self-contained, with nested types written in place. The search text
    // includes the quotes, so it finds these words as whole JSON strings.
    for (const auto* doc : {&in, &out}) {
      const std::string text = core::json::print(*doc);
      EXPECT_EQ(text.find("\"$defs\""), std::string::npos);
      EXPECT_EQ(text.find("\"$ref\""), std::string::npos);
    }
    // An output's optional fields are always written, so they are required; the few that
    // a record leaves out when absent are named here.
    static const std::set<std::pair<std::string_view, std::string_view>> kLeftOutWhenAbsent = {
        {"orders.breakeven", "placed"},      {"chart.set_viewport", "shown"},
        {"chart.list_templates", "defaultId"}, {"chart.save_template", "defaultId"},
        {"chart.edit_template", "defaultId"},  {"chart.delete_template", "defaultId"}};
    if (const auto* props = out.find("properties")) {
      // Stays empty when the schema has no `required` list, in which case a nullable property that
      // is not exempt fails the check.
      std::vector<std::string> required;
      if (const auto* r = out.find("required"))
        for (const auto& k : r->as_array()) required.push_back(k.as_string());
      for (const auto& [key, schema] : props->as_object()) {
        // `copies` of the order tools' outputs is left out when nothing was copied.
        const bool copies = key == "copies" && d.name.starts_with("orders.");
        // A property such as `{"type":["string","null"]}` must be listed as required, since the
        // field is written as null rather than dropped. The exceptions are matched by tool and key
        // together, so `defaultId` is excused for the named template tools and not elsewhere.
        if (allows_null(schema) && !copies && !kLeftOutWhenAbsent.contains({d.name, key})) {
          EXPECT_NE(std::find(required.begin(), required.end(), key), required.end()) << key;
        }
      }
    }
    if (auto it = by_name.find(d.name); it != by_name.end()) {
      EXPECT_EQ(*in.find("title"), core::json::Value(it->second->input));
      // The first tool of an input record stores its schema and later ones are compared with it.
      // For example `workspace.save` stores the one for `WorkspaceDocumentInput`, and for
      // `workspace.revert` the insertion is refused and the stored copy is compared.
      auto [seen, fresh] = input_of_record.emplace(it->second->input, in);
      EXPECT_TRUE(fresh || seen->second == in) << "tools of one input record share its schema";
    }
  }
  EXPECT_TRUE(serve_and_stop(std::move(*rt)).has_value());
}

TEST(Announce, Lines) {
  EXPECT_EQ(ready_line(4567, "tss_ab", "0.1.0"),
            R"({"event":"ready","port":4567,"token":"tss_ab","version":"0.1.0"})");
  // The quote and the line break in the token must come out escaped. In the raw literal `\n` is a
  // backslash and a letter, so the message stays on one line for a reader that takes it line by
  // line.
  EXPECT_EQ(ready_line(1, "a\"b\n", "0.1.0"), R"({"event":"ready","port":1,"token":"a\"b\n","version":"0.1.0"})");
  EXPECT_EQ(launch_line("tst_1"), R"({"event":"launch","ticket":"tst_1"})");
}

TEST(Announce, DiscoveryFileIsRemovedOnlyWhenItNamesUs) {
  TempDir dir;
  ASSERT_TRUE(write_discovery_file(dir.path(), 1234, 42, "0.1.0").has_value());
  EXPECT_EQ(read_file(dir.path() / "discovery.json"), "{\"port\":1234,\"pid\":42,\"version\":\"0.1.0\"}\n");
  // The pid in the file is 42, so a call for 43 must leave it alone: the file would belong to
  // another process that is still announcing itself.
  remove_discovery_file(dir.path(), 43);
  EXPECT_TRUE(fs::exists(dir.path() / "discovery.json"));
  remove_discovery_file(dir.path(), 42);
  EXPECT_FALSE(fs::exists(dir.path() / "discovery.json"));
  remove_launch_link(dir.path());  // missing: no error
  // The folder is not created on demand; writing into a missing one is reported as an error.
  EXPECT_FALSE(write_discovery_file(dir.path() / "missing", 1, 1, "0.1.0").has_value());
}

TEST(LaunchTicketsBook, MintsRedeemsAndWrites) {
  // Without a writer the store is still created, but it holds no ticket, refuses what it is asked
  // to check, and can be told to announce without harm.
  auto none = TicketStore::create(nullptr);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE((*none)->current());
  EXPECT_FALSE((*none)->check("", async::MonoTime{}));
  (*none)->announce();

  std::vector<std::string> written;
  int n = 0;
  // A counter replaces the random source, which makes the tickets predictable: `tst_1` is minted
  // on creation and `tst_2` when the first is redeemed.
  auto book = TicketStore::create([&](std::string_view t) { written.emplace_back(t); },
                                    [&]() -> std::expected<std::string, std::string> {
                                      return "tst_" + std::to_string(++n);
                                    });
  ASSERT_TRUE(book.has_value());
  (*book)->announce();
  // Creating the store wrote nothing; the first ticket reaches the writer through `announce`.
  EXPECT_EQ(written, std::vector<std::string>{"tst_1"});
  // `tst_2` has not been minted yet, so it is refused. The next check shows that a wrong ticket
  // does not use up the current one.
  EXPECT_FALSE((*book)->check("tst_2", async::MonoTime{}));
  EXPECT_TRUE((*book)->check("tst_1", async::MonoTime{}));
  EXPECT_FALSE((*book)->check("tst_1", async::MonoTime{}));  // used up
  // Nobody called `announce` a second time: redeeming `tst_1` minted and wrote its successor by
  // itself. The refused repeat in between added nothing to the list.
  EXPECT_EQ(written, (std::vector<std::string>{"tst_1", "tst_2"}));

  // The first ticket is minted while the store is created, so a failing source makes the creation
  // fail and its message is passed on unchanged.
  auto broken = TicketStore::create([](std::string_view) {},
                                      []() -> std::expected<std::string, std::string> {
                                        return std::unexpected(std::string("unexpected situation"));
                                      });
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(), "unexpected situation");
}

// Fills a temporary database with what an interrupted run could leave, runs both clean-up steps,
// and reads back through the repositories that nothing is pending or live.
TEST(StartupCleanup, CancelsWhatAPreviousRunLeftOpen) {
  auto db = store::Store::open_temp();
  ASSERT_TRUE(db.has_value());
  store::ApprovalsRepo approvals(*db);
  store::DraftsRepo drafts(*db);
  // Builds a row whose columns and JSON body state the same id, status, tool and creation time.
  // Keep the two in step when changing it, or the row would contradict itself. With `at` 2 the row
  // is created at 2 and goes stale at 12.
  auto approval = [](std::string id, std::int64_t at, std::string status) {
    return store::ApprovalRow{.approval_id = id, .financial = true, .status = status, .tool = "orders.submit",
                              .session_id = std::nullopt, .draft_id = std::nullopt, .created_at = at,
                              .stale_at = at + 10,
                              .body = R"({"createdAt":)" + std::to_string(at) + R"(,"id":")" + id +
                                      R"(","kind":"financial","resolution":null,"status":")" + status +
                                      R"(","tool":"orders.submit"})"};
  };
  // The later approval is stored first, so insertion order and creation order differ, and the
  // clean-up has more than one pending row to deal with.
  ASSERT_TRUE(approvals.put(approval("apr_b", 2, "pending"), 1).has_value());
  ASSERT_TRUE(approvals.put(approval("apr_a", 1, "pending"), 1).has_value());
  // Already decided, so it is not among the rows left open; it is there so that the clean-up meets
  // a mixed table.
  ASSERT_TRUE(approvals.put(approval("apr_c", 3, "approved"), 1).has_value());
  // The draft is live and tied to `apr_a`, one of the pending approvals, so both sides of a linked
  // pair are open when the clean-up starts.
  ASSERT_TRUE(drafts.put(store::DraftRow{.draft_id = "d1", .approval_id = "apr_a", .account = "paper-main",
                                         .instrument = "NQZ6.CME", .tool = "orders.submit", .live = true,
                                         .created_at = 1,
                                         .body = R"({"account":"paper-main","approvalId":"apr_a","createdAt":1,)"
                                                 R"("draftId":"d1","instrument":"NQZ6.CME","status":"live","tool":"orders.submit"})"},
                         1)
                  .has_value());

  // Approvals go first and drafts second, so the draft is cancelled after the approval it points
  // to. Each step must report success by itself.
  ASSERT_TRUE(cancel_leftover_approvals(*db, 100).has_value());
  ASSERT_TRUE(cancel_leftover_drafts(*db, 100).has_value());
  auto pending = approvals.pending();
  ASSERT_TRUE(pending.has_value());
  EXPECT_TRUE(pending->empty());
  auto live = drafts.live(std::nullopt);
  ASSERT_TRUE(live.has_value());
  EXPECT_TRUE(live->empty());
}

}  // namespace
}  // namespace corvane::runtime
