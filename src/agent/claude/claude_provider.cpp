/*
 * Runs Claude Code and its installer as child processes and turns their output into a health, a
 * version and sign-in results. A check runs the program for its version and then for its sign-in
 * status, and stores what it finds under state_mutex_, where health(), version() and models() read
 * it without starting anything. A sign-in keeps its program alive after sign_in() returns: a watch
 * task owns its end, while sign_in_ keeps its input for submit_code(). Conversations are handed to
 * ClaudeSession, which gets the same configuration, clock and launcher.
 */
#include "agent/claude/claude_provider.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <variant>

#include <fmt/format.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/json/json.hpp"
#include "core/system_tools.hpp"
#include "core/text.hpp"

namespace corvane::agent {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using core::HealthStatus;

namespace {

// Bounds one run of the program, not a whole check: run_checks makes up to two runs in a row, so a
// check can take close to 20 seconds.
constexpr auto kRunLimit = std::chrono::seconds(10);
// The timeout message in install() spells this out as "10 minutes", so the two have to change
// together.
constexpr auto kInstallLimit = std::chrono::seconds(600);
constexpr auto kPageLimit = std::chrono::seconds(20);
constexpr auto kSignInLimit = std::chrono::seconds(900);

const std::string kNotInstalled = "Claude Code is not installed";
const std::string kNotSignedIn = "Not signed in";
const std::string kSignInEnded = "That sign-in ended: sign in again";

// Compares with the portable error condition, so the system's own ENOENT code matches as well.
bool not_found(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

// With the error_code overload, an unusable temporary directory setting gives "/tmp" instead of an
// exception.
std::filesystem::path temp_folder() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : p;
}

// Creates `folder` with its parents, private to the user, and its parent too when that
// is the runtime's `agents` folder.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder) {
  // A folder that already exists is no error here, and the chmod below still runs on it, so an
  // older folder with a wider mode is narrowed too. For "x/agents/claude" both "agents" and
  // "claude" end up as 0700, while "x" keeps its mode.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  const auto parent = folder.parent_path();
  if (parent.filename() == "agents" && ::chmod(parent.c_str(), 0700) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()).message());
  return {};
}

// Goes forward and overwrites the result with each line that is not blank after trimming.
// "a\n\nb\n" gives "a", skips the empty line, then gives "b"; text without such a line gives none.
std::optional<std::string> last_nonblank_line(std::string_view text) {
  std::optional<std::string> last;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    auto line = core::trim_unicode_whitespace(text.substr(0, nl));
    if (!line.empty()) last = std::string(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return last;
}

// The text from the first "https://" up to the first white space.
std::optional<std::string> page_url(std::string_view line) {
  const auto at = line.find("https://");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at);
  std::size_t end = 0;
  while (end < rest.size()) {
    std::size_t len = 0;
    if (core::is_unicode_whitespace(core::decode_utf8(rest, end, len))) break;
    end += len;
  }
  return std::string(rest.substr(0, end));
}

}  // namespace

// The first match wins: another API provider, then an API key, then the subscription. With
// `loggedIn` true, `apiProvider` "firstParty" and `subscriptionType` "max" the first two tests
// fail and the label is "Claude · Max". Fields that are absent or not strings are passed over, not
// treated as errors.
std::optional<std::string> claude_auth_label(const core::json::Value& status) {
  if (!status.is_object()) return std::nullopt;
  const auto* logged_in = status.find("loggedIn");
  if (logged_in == nullptr || !logged_in->is_bool() || !logged_in->as_bool()) return std::nullopt;
  const auto* api = status.find("apiProvider");
  if (api != nullptr && api->is_string() && !api->as_string().empty() && api->as_string() != "firstParty")
    return "via " + upper_first(api->as_string());
  const auto* method = status.find("authMethod");
  if (method != nullptr && method->is_string()) {
    // Looks for the two parts separately and without regard to case, so "apiKey" and "api_key"
    // both count.
    const std::string lower = core::ascii_lower(method->as_string());
    if (lower.find("api") != std::string::npos && lower.find("key") != std::string::npos) return "API key";
  }
  const auto* subscription = status.find("subscriptionType");
  if (subscription != nullptr && subscription->is_string() && !subscription->as_string().empty())
    return "Claude \u00b7 " + upper_first(subscription->as_string());
  return "Claude \u00b7 signed in";
}

std::string installer_detail(const async::ChildOutput& output) {
  if (auto line = last_nonblank_line(core::utf8_lossy(output.err))) return *line;
  if (auto line = last_nonblank_line(core::utf8_lossy(output.out))) return *line;
  return "it ended with " + async::exit_text(output.exit);
}

// not found, an error text, or how it exited and what it printed.
struct ClaudeProvider::RunOutcome {
  // At most one of `not_found` and `error` is set; `success` and `out` mean something only when
  // neither is.
  bool not_found = false;
  std::optional<std::string> error;
  bool success = false;
  std::string out;
};

// `launch_` serves conversations alone: the checks, the installer and the sign-in call
// ChildProcess::spawn directly, so a launcher passed in does not change them.
ClaudeProvider::ClaudeProvider(ClaudeConfig config, std::shared_ptr<async::Clock> clock, ClaudeLauncher launch)
    : config_(std::move(config)), clock_(std::move(clock)), launch_(launch ? std::move(launch) : claude_child_launcher()) {}

asio::awaitable<std::expected<std::shared_ptr<AgentSession>, ProviderError>> ClaudeProvider::open_session(
    SessionOpenParams params) {
  auto session = ClaudeSession::open({config_, clock_, launch_}, std::move(params));
  if (!session) co_return std::unexpected(std::move(session.error()));
  co_return std::shared_ptr<AgentSession>(std::move(*session));
}

ClaudeProvider::~ClaudeProvider() = default;

// Until a check has finished, and again after reset(), this is a default ProviderHealth.
ProviderHealth ClaudeProvider::health() const {
  std::lock_guard lock(state_mutex_);
  return health_;
}

std::optional<std::string> ClaudeProvider::version() const {
  std::lock_guard lock(state_mutex_);
  if (!version_) return std::nullopt;
  return version_->text();
}

std::string ClaudeProvider::config_home() const {
  if (config_.home) return config_.home->string();
  return expand_home(config_.env, "~/.claude").string();
}

void ClaudeProvider::store_health(ProviderHealth health) {
  std::lock_guard lock(state_mutex_);
  health_ = std::move(health);
}

// The version is copied out so that the mutex is not held while the list is built. It is empty
// until a check has read one.
asio::awaitable<std::vector<protocol::AgentModel>> ClaudeProvider::models() {
  std::optional<ProgramVersion> v;
  {
    std::lock_guard lock(state_mutex_);
    v = version_;
  }
  co_return claude_models(v);
}

asio::awaitable<ClaudeProvider::RunOutcome> ClaudeProvider::run_claude(std::vector<std::string> args) {
  auto cmd = claude_command(config_);
  cmd.args = std::move(args);
  cmd.cwd = temp_folder();
  cmd.out = async::ChildStream::pipe;
  cmd.err = async::ChildStream::pipe;
  auto ex = co_await asio::this_coro::executor;
  auto child = async::ChildProcess::spawn(ex, cmd);
  RunOutcome outcome;
  if (!child) {
    if (not_found(child.error())) outcome.not_found = true;
    else outcome.error = child.error().message();
    co_return outcome;
  }
  // `||` ends with the side that completes first and cancels the other, so index 1 means the limit
  // passed while the program was still running.
  auto ran = co_await ((*child)->finish() || clock_->sleep_for(kRunLimit));
  if (ran.index() == 1) {
    (*child)->kill();
    outcome.error = "timed out";
    co_return outcome;
  }
  auto& finished = std::get<0>(ran);
  if (!finished) {
    outcome.error = finished.error().message();
    co_return outcome;
  }
  // A non-zero exit is not an `error`: the output is kept and the caller decides. run_checks
  // rejects it for the version but ignores it for the sign-in status.
  outcome.success = finished->exit.success();
  outcome.out = core::utf8_lossy(finished->out);
  co_return outcome;
}

asio::awaitable<ProviderHealth> ClaudeProvider::run_checks() {
  std::vector<std::string> version_args{"--version"};
  auto v = co_await run_claude(std::move(version_args));
  if (v.not_found) co_return ProviderHealth{HealthStatus::down, kNotInstalled};
  if (v.error) co_return ProviderHealth{HealthStatus::down, "Claude Code did not run: " + *v.error};
  if (!v.success) co_return ProviderHealth{HealthStatus::down, "Claude Code is installed but did not run"};
  {
    // Stored before the sign-in is looked at, so version() and models() also have it for a program
    // that is signed out.
    std::lock_guard lock(state_mutex_);
    version_ = read_version(v.out);
  }
  if (config_.home) {
    std::error_code ec;
    // A configured home that does not exist, or cannot be examined, counts as signed out without a
    // second run.
    if (!std::filesystem::is_directory(*config_.home, ec))
      co_return ProviderHealth{HealthStatus::disconnected, kNotSignedIn};
  }
  std::vector<std::string> status_args{"auth", "status", "--json"};
  auto s = co_await run_claude(std::move(status_args));
  // Any failure on the way, be it no start, a timeout or output that is not JSON, leaves this
  // null; claude_auth_label gives no label for a value that is not an object, so the result is
  // "Not signed in".
  core::json::Value status;  // null unless the program printed JSON
  if (!s.not_found && !s.error) {
    if (auto parsed = core::json::parse(core::trim_unicode_whitespace(s.out))) status = std::move(*parsed);
  }
  if (auto label = claude_auth_label(status)) co_return ProviderHealth{HealthStatus::ok, std::move(*label)};
  co_return ProviderHealth{HealthStatus::disconnected, kNotSignedIn};
}

// No lock is held during the runs, so health() keeps giving the earlier result until they end.
asio::awaitable<ProviderHealth> ClaudeProvider::check() {
  auto found = co_await run_checks();
  store_health(found);
  co_return found;
}

asio::awaitable<std::expected<void, ProviderError>> ClaudeProvider::install() {
  // This test also makes front() and begin() + 1 below valid.
  if (config_.installer.empty())
    co_return std::unexpected(ProviderError::refused("Claude Code has no installer on this computer"));
  async::ChildCommand cmd;
  cmd.program = config_.installer.front();
  cmd.args.assign(config_.installer.begin() + 1, config_.installer.end());
  cmd.env = agent_child_env(config_.env);
  cmd.cwd = temp_folder();
  cmd.out = async::ChildStream::pipe;
  cmd.err = async::ChildStream::pipe;
  auto ex = co_await asio::this_coro::executor;
  auto child = async::ChildProcess::spawn(ex, cmd);
  if (!child)
    co_return std::unexpected(
        ProviderError::failed("The Claude Code installer did not start: " + child.error().message()));
  auto ran = co_await ((*child)->finish() || clock_->sleep_for(kInstallLimit));
  if (ran.index() == 1) {
    (*child)->kill();
    co_return std::unexpected(ProviderError::failed("The Claude Code installer ran 10 minutes and was stopped"));
  }
  auto& finished = std::get<0>(ran);
  if (!finished)
    co_return std::unexpected(ProviderError::failed("The Claude Code installer: " + finished.error().message()));
  // The stored health is left as it was; only a later check() makes health() show the new program.
  if (finished->exit.success()) co_return std::expected<void, ProviderError>{};
  co_return std::unexpected(ProviderError::failed("The Claude Code installer failed: " + installer_detail(*finished)));
}

asio::awaitable<void> ClaudeProvider::drop_sign_in() {
  if (!sign_in_) co_return;
  // sign_in_ is emptied before the first suspension. Then destroying the cancel sender wakes the
  // watch, which kills the program, and the join waits for the watch to finish. Joining with the
  // sender still alive would wait until the program ended by itself or its 900 seconds ran out.
  auto held = std::move(*sign_in_);
  sign_in_.reset();
  held.input.close();
  { auto cancel = std::move(held.cancel); }  // its watch stops the program
  (void)co_await held.watch.join();
}

asio::awaitable<std::expected<SignInStart, ProviderError>> ClaudeProvider::sign_in() {
  // Held until the page is found or given up, so submit_code() and reset() may wait that long.
  auto guard = co_await sign_in_lock_.lock();
  // The earlier sign-in ends even if the new one then fails to start.
  co_await drop_sign_in();
  if (config_.home) {
    if (auto made = make_private_folder(*config_.home); !made)
      co_return std::unexpected(ProviderError::failed("Claude home: " + made.error()));
  }
  auto cmd = claude_command(config_);
  cmd.args = {"auth", "login"};
  cmd.cwd = temp_folder();
  cmd.in = async::ChildStream::pipe;
  cmd.out = async::ChildStream::pipe;
  auto ex = co_await asio::this_coro::executor;
  auto spawned = async::ChildProcess::spawn(ex, cmd);
  if (!spawned) {
    if (not_found(spawned.error())) co_return std::unexpected(ProviderError::refused(kNotInstalled));
    co_return std::unexpected(
        ProviderError::failed("Claude Code did not start its sign-in: " + spawned.error().message()));
  }
  // Shared because the watch task needs the process after this call has returned.
  std::shared_ptr<async::ChildProcess> child = std::move(*spawned);
  auto input = child->take_input();
  if (!input) co_return std::unexpected(ProviderError::failed("claude: no stdio"));

  // One deadline for the whole search: lines without an address do not extend it.
  const auto deadline = clock_->now() + kPageLimit;
  std::optional<std::string> url;
  while (!url) {
    auto read = co_await (child->read_line() || clock_->sleep_until(deadline));
    if (read.index() == 1) break;
    auto& line = std::get<0>(read);
    if (!line) break;
    url = page_url(*line);
  }
  if (!url) {
    child->kill();
    co_return std::unexpected(ProviderError::failed("Claude Code did not show its sign-in page"));
  }

  // `cancel` leads into the watch and `done` out to the caller. `done` is sent whether the program
  // ended, was cancelled or ran out of time, so it says that the sign-in is over, not that it
  // succeeded.
  auto [cancel_tx, cancel_rx] = async::make_oneshot<bool>();
  auto [done_tx, done_rx] = async::make_oneshot<bool>();
  // Everything is passed as a parameter because the coroutine frame keeps its parameters, while
  // captures would be gone with the lambda object when this function returns.
  auto watch = [](std::shared_ptr<async::ChildProcess> child, async::OneshotReceiver<bool> cancel,
                  async::OneshotSender<bool> done, std::shared_ptr<async::Clock> clock) -> asio::awaitable<void> {
    // Reading goes on after the address was found, since unread output could fill the pipe and
    // block the program before its end.
    auto run_out = [](std::shared_ptr<async::ChildProcess> c) -> asio::awaitable<void> {
      while (co_await c->read_line()) {
      }
      (void)co_await c->wait();
    };
    (void)co_await (run_out(child) || cancel.recv() || clock->sleep_for(kSignInLimit));
    child->kill();
    done.send(true);
  };
  auto task = async::spawn(ex, watch(child, std::move(cancel_rx), std::move(done_tx), clock_), "claude sign-in");
  sign_in_.emplace(SignIn{std::move(*input), std::move(cancel_tx), std::move(task)});
  SignInStart start{protocol::AgentSignInPage{*url, true, true}, std::move(done_rx)};
  co_return start;
}

asio::awaitable<std::expected<void, ProviderError>> ClaudeProvider::submit_code(std::string code) {
  auto guard = co_await sign_in_lock_.lock();
  if (!sign_in_) co_return std::unexpected(ProviderError::refused(kSignInEnded));
  // Surrounding white space from pasting is cut and one newline added: " abc \n" is sent as
  // "abc\n".
  const std::string line = std::string(core::trim_unicode_whitespace(code)) + "\n";
  // sign_in_ stays set when the program ends by itself, so a failed write is reported as an ended
  // sign-in.
  if (!sign_in_->input.write(line)) co_return std::unexpected(ProviderError::refused(kSignInEnded));
  co_return std::expected<void, ProviderError>{};
}

asio::awaitable<void> ClaudeProvider::reset() {
  {
    // This lock ends with the block, and state_mutex_ is taken only after the last co_await: a
    // std::mutex must not be held over a suspension, as the coroutine may resume on another
    // thread.
    auto guard = co_await sign_in_lock_.lock();
    co_await drop_sign_in();
  }
  std::lock_guard lock(state_mutex_);
  version_.reset();
  health_ = ProviderHealth{};
}

}  // namespace corvane::agent
