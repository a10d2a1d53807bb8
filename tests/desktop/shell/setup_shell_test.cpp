// The start-up step over a recording platform: the window is placed only when a monitor
// is known and shown in any case, and the runtime is started or the reason it is not.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "desktop/shell/shell.hpp"
#include "desktop/sidecar_fixture.hpp"

namespace corvane::desktop {
namespace {

using namespace testing;

// Runs setup_shell with a platform that writes down its window calls, a scripted launcher and a
// manual clock. Window calls and log lines are compared as soon as setup_shell returns, while the
// ready state is waited for because it arrives later. When no program is found, the failure is
// already in the returned supervisor and no launch is tried.
struct RecordingPlatform final : ShellPlatform {
  bool window = true;
  std::optional<MonitorArea> monitor;
  std::vector<std::string> calls;
  bool has_main_window() override { return window; }
  std::optional<MonitorArea> main_window_monitor() override { return monitor; }
  void place_main_window(const WindowPlacement& p) override {
    // Placing and showing go into one list, so comparing it also checks that the window is placed
    // before it is shown.
    calls.push_back(fmt::format("place {}x{} at {},{}", p.width, p.height, p.x, p.y));
  }
  void show_main_window() override { calls.emplace_back("show"); }
};

TEST(SetupShell, PlacesShowsAndStartsTheRuntime) {
  struct Case {
    const char* name;
    bool window;
    std::optional<MonitorArea> monitor;
    std::vector<std::string> calls;
  };
  // On the 1920x1080 monitor a 1600x1000 window is centred: (1920-1600)/2 = 160 and (1080-1000)/2
  // = 40. Without a main window neither call is made, though a monitor is known, and the runtime
  // must still start.
  const Case cases[] = {
      {"monitor known", true, MonitorArea{0, 0, 1920, 1080, 1}, {"place 1600x1000 at 160,40", "show"}},
      {"no monitor", true, std::nullopt, {"show"}},
      {"no main window", false, MonitorArea{0, 0, 1920, 1080, 1}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPlatform platform;
    platform.window = c.window;
    platform.monitor = c.monitor;
    auto launcher = std::make_shared<ScriptedLauncher>();
    // The one scripted child reports port 4400, which the ready state below must carry.
    launcher->script({ChildScript{ready_text(4400)}});
    auto log = std::make_shared<LineLog>();
    auto clock = std::make_shared<ManualThreadClock>();
    auto sidecar = setup_shell(platform, "/opt/corvane/corvane-runtime", std::nullopt,
                               SidecarSeams{launcher, clock, [log](std::string_view l) {
                                              // The lock guards the lines should the supervisor
                                              // log from another thread, and the captured shared
                                              // pointer keeps the log alive as long as the sink.
                                              std::lock_guard g(log->m);
                                              log->lines.emplace_back(l);
                                            }});
    EXPECT_EQ(platform.calls, c.calls);
    EXPECT_EQ(log->get(), std::vector<std::string>{"runtime /opt/corvane/corvane-runtime"});
    EXPECT_TRUE(wait_state(*sidecar, [](const SidecarState& st) { return st == SidecarState{SidecarReady{4400, "tok"}}; }));
    // Port 0 leaves the choice of a free port to the system, so the real one is known only from
    // the child's ready text.
    EXPECT_EQ(sidecar->config().args, (std::vector<std::string>{"serve", "--port", "0"}));
    sidecar->stop_sidecar(std::chrono::seconds(0));
  }
}

TEST(SetupShell, WithoutARuntimeTheSupervisorHoldsTheReason) {
  RecordingPlatform platform;
  auto launcher = std::make_shared<ScriptedLauncher>();
  auto log = std::make_shared<LineLog>();
  // With neither a program path nor a shell path there is nowhere to look, so setup_shell must
  // still return a supervisor, already failed.
  auto sidecar = setup_shell(platform, nullptr, std::nullopt,
                             SidecarSeams{launcher, std::make_shared<ManualThreadClock>(), [log](std::string_view l) {
                                            std::lock_guard g(log->m);
                                            log->lines.emplace_back(l);
                                          }});
  const std::string reason =
      "corvane-runtime not found: build it (cmake --build build --target corvane-runtime) or set CORVANE_RUNTIME_BIN";
  EXPECT_EQ(sidecar->state(), SidecarState{SidecarFailed{reason}});
  EXPECT_EQ(log->get(), std::vector<std::string>{reason});
  // The search fails before any launch, so the launcher is never asked.
  EXPECT_EQ(launcher->attempts(), 0u);
}

}  // namespace
}  // namespace corvane::desktop
