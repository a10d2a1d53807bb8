#include "runtime/logging/logging.hpp"

#include "runtime/logging/log_forwarding.hpp"
#include "runtime/logging/recent_errors.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <vector>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include "core/private_files.hpp"
#include "runtime/redaction.hpp"
#include "runtime/utf8.hpp"

namespace corvane::runtime {
namespace {

constexpr std::string_view kOwnTargets = "corvane_runtime";

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view s) {
  std::string l(trim(s));
  for (auto& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (l == "off") return spdlog::level::off;
  auto level = spdlog::level::from_str(l);
  if (level == spdlog::level::off) return std::nullopt;  // from_str's answer for unknown names
  return level;
}

struct Filter {
  spdlog::level::level_enum fallback = spdlog::level::info;
  std::vector<std::pair<std::string, spdlog::level::level_enum>> targets;
};

// SPDLOG_LEVEL's syntax; none when any item does not parse.
std::optional<Filter> parse_filter(std::string_view text) {
  if (trim(text).empty() || text.size() > 512) return std::nullopt;
  Filter f;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    auto item = trim(text.substr(start, end - start));
    start = end + 1;
    if (item.empty()) continue;
    auto eq = item.find('=');
    auto level = parse_level(eq == std::string_view::npos ? item : item.substr(eq + 1));
    if (!level) return std::nullopt;
    if (eq == std::string_view::npos) {
      f.fallback = *level;
    } else {
      auto name = trim(item.substr(0, eq));
      if (name.empty()) return std::nullopt;
      f.targets.emplace_back(std::string(name), *level);
    }
  }
  return f;
}

// A directive for "a::b" also covers "a::b::c"; the longest match wins.
spdlog::level::level_enum level_for(const Filter& f, std::string_view target) {
  auto best = f.fallback;
  std::size_t best_len = 0;
  for (const auto& [name, level] : f.targets) {
    bool covers = target == name ||
                  (target.starts_with(name) && target.substr(name.size()).starts_with("::"));
    if (covers && name.size() >= best_len) {
      best = level;
      best_len = name.size();
    }
  }
  return best;
}

struct LogState {
  std::mutex mutex;
  bool initialised = false;
  // From SPDLOG_LEVEL, or the defaults: info, debug for our own targets.
  Filter filter{spdlog::level::info, {{std::string(kOwnTargets), spdlog::level::debug}}};
  std::vector<spdlog::sink_ptr> sinks;
  std::shared_ptr<spdlog::logger> null_logger =
      std::make_shared<spdlog::logger>("null", std::make_shared<spdlog::sinks::null_sink_mt>());
};

LogState& state() {
  static LogState* s = new LogState;  // outlives static destructors: used at exit
  return *s;
}

// A real file sink that writes to a descriptor we opened ourselves (0600,
// O_NOFOLLOW); spdlog's own file sink would create the file with the umask.
class FdSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  ~FdSink() override { ::close(fd_); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    const char* p = buf.data();
    std::size_t left = buf.size();
    while (left > 0) {  // one event, one piece: O_APPEND keeps it whole
      auto n = ::write(fd_, p, left);
      if (n <= 0) return;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  void flush_() override {}

 private:
  int fd_;
};

// Set while a crash report, scrubbed already without waiting for a lock, is logged: the
// failing thread may hold the secrets' lock itself.
thread_local bool g_scrubbed_report = false;

// Hands each event on with its message scrubbed of tokens and remembered secrets (and
// bytes that are not UTF-8 replaced), whatever the output: the file and the console.
class ScrubbingSink final : public spdlog::sinks::sink {
 public:
  explicit ScrubbingSink(spdlog::sink_ptr inner) : inner_(std::move(inner)) { inner_->set_level(spdlog::level::trace); }

  void log(const spdlog::details::log_msg& msg) override {
    const std::string_view raw(msg.payload.data(), msg.payload.size());
    if (g_scrubbed_report) return inner_->log(msg);
    std::optional<std::string> text;
    if (!is_valid_utf8(raw)) text = utf8_lossy(raw);
    auto scrubbed = scrub_redacted(text ? std::string_view(*text) : raw);
    if (!text && !scrubbed.changed()) return inner_->log(msg);
    auto copy = msg;
    copy.payload = spdlog::string_view_t(scrubbed.view().data(), scrubbed.view().size());
    inner_->log(copy);
  }
  void flush() override { inner_->flush(); }
  void set_pattern(const std::string& pattern) override { inner_->set_pattern(pattern); }
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
    inner_->set_formatter(std::move(formatter));
  }

 private:
  spdlog::sink_ptr inner_;
};

std::string thread_name() {
  if (::getpid() == static_cast<pid_t>(::syscall(SYS_gettid))) return "main";
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0] != '\0') return name;
  return "<unnamed>";
}

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    auto n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Get or make the logger of `target`; the caller holds s.mutex and logging
// is set up.
std::shared_ptr<spdlog::logger> logger_locked(LogState& s, std::string_view target) {
  std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, s.sinks.begin(), s.sinks.end());
  logger->set_level(level_for(s.filter, name));
  logger->flush_on(spdlog::level::info);
  spdlog::register_logger(logger);
  return logger;
}

void report(const std::string& raw) {
  // A report may hold anything, so it is scrubbed before it goes anywhere,
  // the log file included. If the list is busy the message is withheld.
  std::string text;
  if (!try_scrub_redacted(raw, text)) text = panic_text("(message withheld)");
  // Never wait for the logging lock here: the failing thread may hold it.
  std::shared_ptr<spdlog::logger> logger;
  {
    std::unique_lock lock(state().mutex, std::try_to_lock);
    if (lock.owns_lock() && state().initialised) logger = logger_locked(state(), "panic");
  }
  if (logger && logger->should_log(spdlog::level::err)) {
    g_scrubbed_report = true;
    logger->error("{}", text);
    logger->flush();
    g_scrubbed_report = false;
  } else {
    write_stderr(text + "\n");
  }
}

[[noreturn]] void on_terminate() {
  std::string what = "terminate called without an active exception";
  if (auto ex = std::current_exception()) {
    try {
      std::rethrow_exception(ex);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "an exception of an unknown type";
    }
  }
  report(panic_text(what));
  std::abort();
}

void on_fatal_signal(int sig) {
  // Only async-signal-safe calls here: a fixed text and the thread's name.
  char name[32] = "main";
  if (::getpid() != static_cast<pid_t>(::syscall(SYS_gettid))) {
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0')
      std::strcpy(name, "<unnamed>");
  }
  const char* what = sig == SIGSEGV ? "segmentation fault"
                     : sig == SIGBUS ? "bus error"
                     : sig == SIGILL ? "illegal instruction"
                     : sig == SIGFPE ? "arithmetic error"
                                     : "fatal signal";
  write_stderr("thread '");
  write_stderr(name);
  write_stderr("' panicked: ");
  write_stderr(what);
  write_stderr("\n");
  ::raise(sig);  // SA_RESETHAND put the default action back
}

}  // namespace

bool is_valid_log_filter(std::string_view text) { return parse_filter(text).has_value(); }

std::string panic_text(std::string_view what) {
  return "thread '" + thread_name() + "' panicked: " + std::string(what);
}

std::shared_ptr<spdlog::logger> log(std::string_view target) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.initialised) return s.null_logger;
  return logger_locked(s, target);
}

std::expected<void, std::string> init_logging(const DataDirLock& lock) {
  auto& s = state();
  {
    std::lock_guard guard(s.mutex);
    if (s.initialised) return std::unexpected(std::string("logging is already set up"));
  }
  auto console = std::make_shared<ScrubbingSink>(
      std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::automatic));
  console->set_formatter(
      std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %v", spdlog::pattern_time_type::utc));

  auto logs = lock.dir() / "logs";
  if (auto made = core::make_private_dir(logs); !made)
    return std::unexpected("cannot create " + logs.string() + ": " + made.error().message());
  auto fd = core::open_private_file(logs / "runtime.log", O_WRONLY | O_APPEND);
  if (!fd) return std::unexpected("cannot open " + (logs / "runtime.log").string() + ": " + fd.error().message());
  auto file = std::make_shared<ScrubbingSink>(std::make_shared<FdSink>(*fd));
  file->set_formatter(
      std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %l %n: %v", spdlog::pattern_time_type::utc));

  // Feedback reports' record of recent problems, scrubbed like the other outputs.
  auto recent = std::make_shared<ScrubbingSink>(recent_errors_sink(RecentErrors::process()));
  recent->set_level(spdlog::level::warn);

  // The same override applies to both outputs; without one, the console
  // stops at info while the file also takes our own debug events.
  const char* env = std::getenv("SPDLOG_LEVEL");
  auto from_env = env != nullptr ? parse_filter(env) : std::nullopt;
  console->set_level(from_env ? spdlog::level::trace : spdlog::level::info);
  file->set_level(spdlog::level::trace);
  {
    std::lock_guard guard(s.mutex);
    if (s.initialised) return std::unexpected(std::string("logging is already set up"));
    s.sinks = {console, file, recent, log_forwarding_sink(process_log_forwarder())};
    if (from_env) s.filter = std::move(*from_env);
    s.initialised = true;
  }
  // Libraries that log through spdlog's default logger reach the same outputs.
  spdlog::set_default_logger(log("default"));
  return {};
}

void install_panic_report() {
  // spdlog's own default logger writes to stdout; until logging is set up
  // nothing may go there.
  spdlog::set_default_logger(state().null_logger);
  std::set_terminate(on_terminate);
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace corvane::runtime
