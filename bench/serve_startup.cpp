// What a fresh `serve` holds in memory once it is ready: the program itself, started as a
// user starts it (`corvane-runtime serve --data-dir D --port 0` on an empty data directory,
// the development secret store), its resident set read from /proc/<pid>/status once its
// ready line is out and again a few seconds later (what the background start-up tasks
// added), beside its resident memory by kind from /proc/<pid>/smaps: this program's own
// mappings by their access (r-xp its code, r--p its constants, relocations and unwind
// tables, rw-p its data), the shared libraries, the heap and the other anonymous memory
// (thread stacks, allocator arenas, channel rings, SQLite's caches). A second row starts
// it logged in to the fake R|Protocol server (the fake as its own program, on a port of
// its own), so that its feeds, accounts and their channels are in the count.
//
// The programs' paths come from the build (CORVANE_RUNTIME_PATH, FAKE_RITHMIC_PATH).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

extern char** environ;

namespace {

// A child program with its standard input and output on pipes; standard error goes to
// /dev/null (serve logs to its data directory). Closing the input stops serve; the fake
// stops on SIGTERM.
class Child {
 public:
  Child(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv_text{path};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text(env);
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = ::fdopen(out[0], "r");
    if (rc != 0) throw std::runtime_error("cannot start " + path);
  }
  ~Child() {
    if (input_ >= 0) ::close(input_);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    if (output_) std::fclose(output_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The next line of its output that holds `needle` (empty once the output ends).
  std::string line_with(const std::string& needle) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, output_))
      if (std::string line(buf); line.find(needle) != std::string::npos) return line;
    return {};
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::FILE* output_ = nullptr;
};

// The integer after `key` in `text`, or -1.
long number_after(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

// A field of /proc/<pid>/status in MiB ("VmRSS", "VmHWM").
double status_mib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) != 0) continue;
    std::istringstream words(line.substr(field.size() + 1));
    double kib = 0;
    words >> kib;
    return kib / 1024;
  }
  return 0;
}

std::size_t thread_count(pid_t pid) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
    ++n;
  return n;
}

// Resident KiB by kind of mapping, from /proc/<pid>/smaps.
std::map<std::string, double> resident_by_kind(pid_t pid) {
  std::map<std::string, double> out;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream in(proc + "/smaps");
  std::error_code ec;
  const std::string exe = std::filesystem::read_symlink(proc + "/exe", ec).string();
  std::string line, kind;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      // "start-end perms offset dev inode path"
      std::istringstream words(line);
      std::string range, perms, offset, dev, inode, path;
      words >> range >> perms >> offset >> dev >> inode;
      std::getline(words >> std::ws, path);
      if (path == "[heap]") kind = "heap";
      else if (path.empty()) kind = "other anonymous (stacks, arenas, rings, caches)";
      else if (path == exe) kind = "the program, " + perms;
      else if (path.front() == '[') kind = path;
      else kind = "shared libraries and files";
      continue;
    }
    if (line.rfind("Rss:", 0) == 0) out[kind] += std::stod(line.substr(4));
  }
  return out;
}

struct Breakdown {
  std::string row;
  std::map<std::string, double> kinds;
};
std::vector<Breakdown> breakdowns;

using corvane::bench::TempDir;

// Starts serve on a fresh data directory (logged in to the fake at `gateway` unless it
// is empty), reads its resident set once ready and again after `settle`, then stops it.
void measure_serve(benchmark::State& state, const std::string& row, const std::string& gateway) {
  for (auto _ : state) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "data");
    std::filesystem::create_directories(dir.path / "home");
    std::vector<std::string> args{"serve", "--data-dir", (dir.path / "data").string(), "--port", "0"};
    if (!gateway.empty()) {
      const auto file = dir.path / "rithmic.env";
      std::ofstream(file) << "RITHMIC_USERNAME=trader\nRITHMIC_PASSWORD=fake-password-1\n"
                             "RITHMIC_SYSTEM=Rithmic Test\nRITHMIC_GATEWAY="
                          << gateway << "\n";
      ::chmod(file.c_str(), 0600);
      args.insert(args.end(), {"--rithmic-credentials", file.string()});
    }
    // The development secret store under a home of its own: the run leaves nothing behind.
    Child serve(CORVANE_RUNTIME_PATH, args,
                {"CORVANE_SECRET_STORE=file", "HOME=" + (dir.path / "home").string(),
                 "XDG_CONFIG_HOME=" + (dir.path / "home" / ".config").string()});
    if (serve.line_with("\"ready\"").empty()) {
      state.SkipWithError("serve ended before its ready line");
      return;
    }
    state.counters["rss_ready_MiB"] = status_mib(serve.pid(), "VmRSS");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    state.counters["rss_settled_MiB"] = status_mib(serve.pid(), "VmRSS");
    state.counters["rss_peak_MiB"] = status_mib(serve.pid(), "VmHWM");
    state.counters["threads"] = static_cast<double>(thread_count(serve.pid()));
    breakdowns.push_back({row, resident_by_kind(serve.pid())});
  }
}

void BM_ServeFresh(benchmark::State& state) { measure_serve(state, "fresh", ""); }
BENCHMARK(BM_ServeFresh)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ServeFreshWithFake(benchmark::State& state) {
  Child fake(FAKE_RITHMIC_PATH, {"--port", "0"}, {});
  const long port = number_after(fake.line_with("\"port\""), "\"port\":");
  if (port <= 0) {
    state.SkipWithError("the fake did not start");
    return;
  }
  measure_serve(state, "fresh, logged in to the fake", "ws://127.0.0.1:" + std::to_string(port));
}
BENCHMARK(BM_ServeFreshWithFake)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [row, kinds] : breakdowns) {
    double total = 0;
    for (const auto& [kind, kib] : kinds) total += kib;
    std::printf("resident 5 s after ready, %s, by kind (MiB of %.1f):\n", row.c_str(), total / 1024);
    for (const auto& [kind, kib] : kinds)
      if (kib >= 0.05 * 1024) std::printf("  %-48s %7.1f\n", kind.c_str(), kib / 1024);
  }
  return 0;
}
