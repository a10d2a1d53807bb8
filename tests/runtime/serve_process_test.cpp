// `corvane-runtime serve` as the desktop shell runs it: stdin held open by a
// pipe, the ready line read from stdout, then stdin closed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>

#include "core/json/json.hpp"
#include "http_client.hpp"
#include "test_support.hpp"
#include "ws_fixture.hpp"

// POSIX leaves this declaration to the program. Child passes environ to posix_spawn, so changes
// made here with unsetenv reach the programs started later.
extern char** environ;

namespace corvane::runtime {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

// A file that cannot be opened gives an empty string, so a missing log or discovery file fails the
// comparison instead of throwing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program with pipes on stdin, stdout and stderr; stdin stays open until close_input().
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If the child inherited the
    // write end of its own stdin, closing it here would not bring end of file and the program
    // would not stop.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    std::string program = testing::program_path().string();
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not change from here until the
    // spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on 0, 1 and 2 do not carry the close-on-exec flag, so these three stay open
    // in the new program.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) throw std::runtime_error("posix_spawn failed");
    // The parent keeps the write end of stdin and the read ends of both outputs. The child's ends
    // had to be closed above, or reading would not reach end of file after the child exits.
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  // Input is closed before waiting because that is what makes the program stop; in the other order
  // the wait would hang. A test that already waited has pid_ at -1 and skips the second wait.
  ~Child() {
    close_input();
    if (pid_ > 0) wait();
    ::close(out_);
    ::close(err_);
  }

  // The next stdout line without its line end; empty at the end of output.
  std::string read_line() {
    for (;;) {
      // The buffer is searched before reading, since one read may bring several lines or part of
      // one. What follows the line break stays for the next call or for rest_of_stdout.
      if (auto nl = out_buf_.find('\n'); nl != std::string::npos) {
        auto line = out_buf_.substr(0, nl);
        out_buf_.erase(0, nl + 1);
        return line;
      }
      char buf[4096];
      auto n = ::read(out_, buf, sizeof buf);
      // At end of output an unfinished line is not returned but stays in the buffer, where
      // rest_of_stdout shows it.
      if (n <= 0) return {};
      out_buf_.append(buf, static_cast<std::size_t>(n));
    }
  }

  void close_input() {
    if (in_ >= 0) ::close(in_);
    // The -1 makes a second call harmless. The destructor calls this again, and by then the number
    // could belong to another open file.
    in_ = -1;
  }

  // Drains both outputs and waits for the exit code.
  int wait() {
    // Both pipes are drained together before the exit code is fetched. A child blocked on a full
    // pipe would not exit, so waiting first, or reading one pipe to its end, could hang.
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
      pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) break;
      for (auto& p : fds) {
        // A hang-up also sets revents, without any POLLIN; the read then gives 0 and marks that
        // stream as ended.
        if (p.revents == 0) continue;
        char buf[4096];
        auto n = ::read(p.fd, buf, sizeof buf);
        bool& open = p.fd == out_ ? out_open : err_open;
        if (!open) continue;
        if (n > 0) (p.fd == out_ ? out_buf_ : err_buf_).append(buf, static_cast<std::size_t>(n));
        else open = false;
      }
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The process is reaped, so its number may be reused. Tests that need pid() must ask before
    // waiting.
    pid_ = -1;
    // Follows the shells' custom for death by signal: SIGKILL, number 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid() const { return pid_; }
  const std::string& rest_of_stdout() const { return out_buf_; }
  const std::string& stderr_text() const { return err_buf_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_buf_, err_buf_;
};

TEST(Serve, ReadyServesAndStopsWhenStdinCloses) {
  TempDir dir;
  // Port 0 lets the system pick a free port, so tests can run side by side; the ready line is how
  // the test learns the number.
  Child child({"serve", "--port", "0", "--data-dir", dir.path().string(), "--launch-tickets"});
  auto ready = child.read_line();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(ready, m, std::regex(R"(\{"event":"ready","port":(\d+),"token":"tss_[0-9a-f]{64}","version":"0\.1\.0"\})")))
      << ready;
  // The match holds iterators into ready, so that string must stay alive and unchanged until the
  // port has been taken out.
  auto port = static_cast<std::uint16_t>(std::stoi(m[1]));
  EXPECT_NE(port, 0);
  auto launch = child.read_line();
  EXPECT_TRUE(std::regex_match(launch, std::regex(R"(\{"event":"launch","ticket":"tst_[0-9a-f]{64}"\})"))) << launch;

  auto health = testing::http_request(port, testing::http::verb::get, "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, R"({"status":"ok","version":"0.1.0"})");
  EXPECT_EQ(health.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(health.header("x-frame-options"), "DENY");
  EXPECT_EQ(health.header("content-security-policy"), "frame-ancestors 'none'");
  EXPECT_EQ(health.header("referrer-policy"), "no-referrer");
  // An unknown path gives 404, while a known path with the wrong method gives 405.
  EXPECT_EQ(testing::http_request(port, testing::http::verb::get, "/nope").status, 404);
  EXPECT_EQ(testing::http_request(port, testing::http::verb::post, "/healthz").status, 405);

  auto discovery = dir.path() / "discovery.json";
  // The discovery file must name the same port as the ready line and the child's own process id,
  // and end with a line break.
  EXPECT_EQ(read_file(discovery), "{\"port\":" + std::to_string(port) + ",\"pid\":" + std::to_string(child.pid()) +
                                      ",\"version\":\"0.1.0\"}\n");
  struct stat st {};
  ASSERT_EQ(::stat(discovery.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second runtime on the same directory is refused.
  auto second = testing::run_program({{"serve", "--port", "0", "--data-dir", dir.path().string()}});
  // Exit code 3 stands for a data directory in use and differs from the 1 of a busy port. The
  // refused program prints nothing on stdout, so a caller waiting for a ready line cannot mistake
  // it for a running one.
  EXPECT_EQ(second.exit_code, 3);
  EXPECT_NE(second.err.find("is in use by another corvane-runtime (pid " + std::to_string(child.pid()) + ")"),
            std::string::npos)
      << second.err;
  EXPECT_TRUE(second.out.empty());

  child.close_input();
  // Closing stdin is an orderly stop: exit code 0, nothing more on stdout and the discovery file
  // gone. The log is read after the wait, when the program has finished writing it.
  EXPECT_EQ(child.wait(), 0) << child.stderr_text();
  EXPECT_TRUE(child.rest_of_stdout().empty()) << child.rest_of_stdout();
  EXPECT_FALSE(fs::exists(discovery));
  auto log = read_file(dir.path() / "logs" / "runtime.log");
  EXPECT_NE(log.find("stdin closed"), std::string::npos) << log;
  EXPECT_NE(log.find("shutting down"), std::string::npos) << log;
  EXPECT_NE(log.find("corvane runtime ready"), std::string::npos) << log;
}

TEST(Serve, OnlyTheReadyLineWithoutLaunchTickets) {
  TempDir dir;
  Child child({"serve", "--data-dir", dir.path().string()});
  auto ready = child.read_line();
  EXPECT_EQ(ready.rfind(R"({"event":"ready","port":)", 0), 0u) << ready;
  child.close_input();
  EXPECT_EQ(child.wait(), 0) << child.stderr_text();
  EXPECT_TRUE(child.rest_of_stdout().empty());
}

TEST(Serve, BusyPortFailsBeforeAnythingIsPrinted) {
  TempDir dir;
  // The two programs get separate data directories, a and b, so the second is not refused over the
  // directory and fails on the port alone.
  Child first({"serve", "--port", "0", "--data-dir", (dir.path() / "a").string()});
  auto ready = first.read_line();
  auto value = core::json::parse(ready);
  ASSERT_TRUE(value.has_value()) << ready;
  auto port = value->find("port")->as_uint();

  auto r = testing::run_program({{"serve", "--port", std::to_string(port), "--data-dir", (dir.path() / "b").string()}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_NE(r.err.find("corvane-runtime: binding 127.0.0.1:" + std::to_string(port)), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "b" / "discovery.json"));
}

// SPDLOG_LEVEL is removed first so that the child does not inherit a log level from whoever runs
// the tests.
TEST(Serve, WebSocketDebugLinesReachTheLogFile) {
  ::unsetenv("SPDLOG_LEVEL");
  TempDir dir;
  Child child({"serve", "--port", "0", "--data-dir", dir.path().string()});
  auto ready = core::json::parse(child.read_line());
  ASSERT_TRUE(ready.has_value());
  {
    // The inner scope ends the connection before stdin is closed. Reading the reply to tools.list
    // inside it makes sure the request was handled before the shutdown begins.
    testing::WsClient c(static_cast<unsigned short>(ready->find("port")->as_uint()), true);
    auto hello = testing::js(c.hello(false, ready->find("token")->as_string()));
    ASSERT_TRUE(hello.find("result"));
    c.send(R"({"jsonrpc":"2.0","id":2,"method":"tools.list"})");
    EXPECT_TRUE(c.read_json().find("result"));
  }
  child.close_input();
  EXPECT_EQ(child.wait(), 0) << child.stderr_text();
  auto log = read_file(dir.path() / "logs" / "runtime.log");
  EXPECT_NE(log.find("corvane_runtime::ws: rpc conn=conn-1 method=tools.list"), std::string::npos) << log;
  // Debug lines stay out of the console.
  EXPECT_EQ(child.stderr_text().find("method=tools.list"), std::string::npos);
}

TEST(Serve, FirstStartCopiesTheNightlyEditionsData) {
  TempDir home;
  fs::create_directories(home.path() / "corvane-nightly" / "blobs");
  std::ofstream(home.path() / "corvane-nightly" / "blobs" / "a.bin") << "nightly";
  std::ofstream(home.path() / "corvane-nightly" / "corvane.lock") << "";
  // The link leads out of the nightly directory; the copy must leave it out rather than follow it.
  fs::create_symlink("/etc", home.path() / "corvane-nightly" / "outside");
  testing::RunOptions run{{"serve", "--port", "0"}, ""};
  // Both editions now resolve below the temporary home: corvane-nightly is the source and corvane,
  // which does not exist yet, the target.
  run.env["XDG_DATA_HOME"] = home.path().string();
  run.env["CORVANE_DATA_DIR"] = std::nullopt;
  auto first = testing::run_program(run);
  EXPECT_EQ(first.exit_code, 0) << first.err;
  auto data = home.path() / "corvane";
  EXPECT_NE(first.err.find("corvane-runtime: copied Corvane Nightly's data into " + data.string() + "\n"),
            std::string::npos)
      << first.err;
  EXPECT_EQ(read_file(data / "blobs" / "a.bin"), "nightly");
  EXPECT_FALSE(fs::exists(data / "outside"));
  // No corvane.copying may remain beside the finished data directory.
  EXPECT_FALSE(fs::exists(home.path() / "corvane.copying"));
  EXPECT_TRUE(fs::exists(home.path() / "corvane-nightly" / "blobs" / "a.bin"));  // the nightly keeps its own

  // The data directory now holds data: nothing is copied again and nothing said.
  std::ofstream(home.path() / "corvane-nightly" / "blobs" / "a.bin") << "newer";
  auto second = testing::run_program(run);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.err.find("Nightly"), std::string::npos) << second.err;
  // The nightly's file says "newer" by now, so finding "nightly" here proves that the second start
  // did not copy again.
  EXPECT_EQ(read_file(data / "blobs" / "a.bin"), "nightly");

  // An explicit data directory never takes the nightly data.
  run.args = {"serve", "--port", "0", "--data-dir", (home.path() / "other").string()};
  auto explicit_dir = testing::run_program(run);
  EXPECT_EQ(explicit_dir.err.find("Nightly"), std::string::npos) << explicit_dir.err;
  EXPECT_FALSE(fs::exists(home.path() / "other" / "blobs" / "a.bin"));
}

}  // namespace
}  // namespace corvane::runtime
