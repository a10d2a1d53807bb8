/*
 * Holds a conversation with a Claude Code process that can serve many turns: send() writes the
 * user's message as a JSON line, and run_session reads the output lines, turns them into events
 * and delivers them to the session's sink. The program sits in State::slot, and send(), steer(),
 * interrupt() and close() take slot_lock to use it. A generation number marks the program and a
 * counter the turn; loops and watchdogs compare them before they act, so that late ones leave
 * newer work alone. Watchdogs end silent or uninterruptible turns and stop an idle program.
 */
#include "agent/claude/claude_session.hpp"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "async/deadline.hpp"
#include "core/base64.hpp"
#include "core/generated_id.hpp"
#include "core/json/json.hpp"
#include "core/private_files.hpp"
#include "core/unicode_space.hpp"
#include "host/audit_mask.hpp"

namespace corvane::agent {

namespace asio = boost::asio;
namespace json = core::json;
namespace pe = provider_event;

namespace {

// Joins a process with the input that was taken out of it, so that the session needs only the
// ClaudeChild interface and another launcher can supply something else.
class ProcessChild final : public ClaudeChild {
 public:
  ProcessChild(std::unique_ptr<async::ChildProcess> process, async::ChildInput input)
      : process_(std::move(process)), input_(std::move(input)) {}
  int pid() const override { return process_->pid(); }
  asio::awaitable<std::optional<std::string>> read_line() override { return process_->read_line(); }
  std::uint64_t skipped_lines() const override { return process_->skipped_lines(); }
  asio::awaitable<std::optional<std::string>> read_error_line(std::size_t keep) override {
    return process_->read_error_line(keep);
  }
  bool running() override { return process_->running(); }
  void kill() override { process_->kill(); }
  std::expected<void, std::error_code> write(std::string_view text) override { return input_.write(text); }

 private:
  std::unique_ptr<async::ChildProcess> process_;
  async::ChildInput input_;
};

// A new version-7 UUID in its lower-case hyphenated form.
std::string new_uuid_text() {
  static core::UuidV7Generator generator;
  // The empty prefix leaves the bare hex digits, which are cut into 8, 4, 4, 4 and the rest:
  // "0190a1b2c3d47e5f8a6b7c8d9e0f1a2b" becomes "0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b".
  const auto hex = core::format_prefixed_id("", generator.next());
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                     hex.substr(20));
}

// Accepts strict UTF-8 only: besides stray and missing continuation bytes it refuses overlong
// forms, surrogates and values above 0x10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Output lines are mostly ASCII: eight such bytes at a time.
    std::uint64_t word = 0;
    // The mask tests the top bit of each of the eight bytes; one set bit sends the block to the
    // byte-wise path. The memcpy allows a read at any alignment.
    if (s.size() - i >= 8 && (std::memcpy(&word, s.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
      i += 8;
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    // `n` is the number of continuation bytes the lead byte announces, and `cp` starts with the
    // lead's own payload bits. A continuation byte in lead position, or 0xF8 and above, matches no
    // case and fails.
    std::size_t n = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82 and then
      // 0x20AC.
      cp = (cp << 6) | (d & 0x3F);
    }
    // The lower bounds refuse characters written longer than needed: C0 AF decodes to 0x2F, which
    // fits in one byte.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// A line cut at a byte bound may end inside a character: drop that partial character.
void drop_partial_char(std::string& s) {
  // Counts the continuation bytes at the end to find the last lead byte. For "a" E2 82 there is
  // one, but E2 needs two, so the string is cut to "a"; with E2 82 AC both are there and nothing
  // is cut.
  std::size_t back = 0;
  while (back < 4 && back < s.size() && (static_cast<unsigned char>(s[s.size() - 1 - back]) & 0xC0) == 0x80) ++back;
  // True for an empty string and for one made only of continuation bytes; without this the index
  // below would run off the front.
  if (back == s.size()) return;
  const auto lead = static_cast<unsigned char>(s[s.size() - 1 - back]);
  const std::size_t need = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 3;
  if (lead >= 0x80 && back < need) s.resize(s.size() - 1 - back);
}

// Builds the line that a new turn and a steering message share. Images and PDFs come first and the
// text last; other kinds of attachment are left out.
json::Value message_value(const TurnInput& input) {
  json::Value content = json::Value::array();
  bool any_block = false;
  for (const auto& a : input.attachments) {
    if (a.content != AttachmentContent::image && a.content != AttachmentContent::pdf) continue;
    json::Value source = json::Value::object();
    // An attachment without bytes is sent with empty data rather than dropped.
    source["data"] = a.bytes ? core::b64_encode(std::string_view(*a.bytes)) : std::string();
    source["media_type"] = a.mime_type;
    source["type"] = "base64";
    json::Value block = json::Value::object();
    block["source"] = std::move(source);
    block["type"] = a.content == AttachmentContent::image ? "image" : "document";
    content.push_back(std::move(block));
    any_block = true;
  }
  // Empty text is left out only when an attachment block is there, so `content` always has at
  // least one block: a lone PDF gives one "document" block, and no input at all gives one empty
  // "text" block.
  if (!input.text.empty() || !any_block) {
    json::Value block = json::Value::object();
    block["text"] = input.text;
    block["type"] = "text";
    content.push_back(std::move(block));
  }
  json::Value message = json::Value::object();
  message["content"] = std::move(content);
  message["role"] = "user";
  json::Value line = json::Value::object();
  line["message"] = std::move(message);
  line["parent_tool_use_id"] = nullptr;
  line["type"] = "user";
  return line;
}

}  // namespace

// The command must ask for a piped standard input, as send() does; a process that has no input to
// take is reported as a broken pipe.
ClaudeLauncher claude_child_launcher() {
  return [](const asio::any_io_executor& ex,
            const async::ChildCommand& command) -> std::expected<std::shared_ptr<ClaudeChild>, std::error_code> {
    auto process = async::ChildProcess::spawn(ex, command);
    if (!process) return std::unexpected(process.error());
    auto input = (*process)->take_input();
    if (!input) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
    return std::make_shared<ProcessChild>(std::move(*process), std::move(*input));
  };
}

std::string user_message_line(const TurnInput& input) { return json::to_text(message_value(input)); }

// `priority` is the only difference from the line that starts a turn.
std::string steer_message_line(const TurnInput& input) {
  json::Value line = message_value(input);
  line["priority"] = "now";
  return json::to_text(line);
}

std::string interrupt_request_line(std::string_view request_id) {
  json::Value request = json::Value::object();
  request["subtype"] = "interrupt";
  json::Value line = json::Value::object();
  line["request"] = std::move(request);
  line["request_id"] = std::string(request_id);
  line["type"] = "control_request";
  return json::to_text(line);
}

// The program's standard input, shared by the session's operations and its turn loop:
// whole lines under one lock.
struct ClaudeStdin {
  // Needed besides slot_lock: run_session answers control requests without holding slot_lock,
  // while send(), steer() and interrupt() write under it.
  async::AsyncMutex lock;
  std::shared_ptr<ClaudeChild> child;
};

struct ClaudeProcess {
  std::shared_ptr<ClaudeChild> child;
  std::shared_ptr<ClaudeStdin> in;
  // The model and effort the program was started with. send() compares them with the new turn's
  // and starts another program when they differ.
  std::optional<std::string> model;
  std::optional<std::string> effort;
  // Fixed at the start, while State::generation moves on when the program is given up, so a
  // difference marks a program whose output no longer counts.
  std::uint64_t generation = 0;
};

// The program's newest standard-error lines.
struct ClaudeErrors {
  std::mutex mutex;
  std::deque<std::string> lines;
};

// Shared with the loops and watchdogs, so it can outlive the session object. slot_lock may be held
// over a co_await; record_mutex and tasks_mutex may not. Where locks nest, slot_lock is the outer
// one, so code holding one of the mutexes must not wait for it.
struct ClaudeSession::State {
  State(std::string id, EventSink sink, std::shared_ptr<async::Clock> c)
      : session_id(std::move(id)), events(std::move(sink)), clock(std::move(c)), opened(clock->now()) {}

  std::string session_id;
  EventSink events;
  std::shared_ptr<async::Clock> clock;
  async::MonoTime opened;

  async::AsyncMutex slot_lock;
  std::optional<ClaudeProcess> slot;  // under slot_lock

  std::mutex record_mutex;
  std::optional<ClaudeTurnRecord> record;  // under record_mutex; a turn's end clears `running` under it too
  // Raised by send() for each turn; a watchdog remembers its number and does nothing once it has
  // changed.
  std::atomic<std::uint64_t> turns{0};
  // Raised when a program starts, and also when a stuck turn is ended or the session is closed or
  // destroyed.
  std::atomic<std::uint64_t> generation{0};
  // Whether the next program start resumes the conversation id instead of creating it. It is set
  // by a given thread or by a turn that ended without failing, and cleared when the program no
  // longer knows the conversation.
  std::atomic<bool> resume{false};
  std::atomic<bool> running{false};
  std::atomic<async::MonoTime::rep> last_output{0};  // when the running turn last printed

  // The watchdogs, aborted by close. A newer idle or silence watchdog replaces the one
  // before it, which could only find its turn over.
  std::mutex tasks_mutex;
  async::TaskHandle<void> idle;                   // under tasks_mutex
  async::TaskHandle<void> silence;                // under tasks_mutex
  std::vector<async::TaskHandle<void>> interrupts;  // under tasks_mutex
  std::optional<asio::any_io_executor> executor;  // under tasks_mutex; of the first send

  void deliver(ProviderEvent event) { events.send({session_id, std::move(event)}); }

  void replace_watchdog(async::TaskHandle<void> State::*which, async::TaskHandle<void> task) {
    std::lock_guard lock(tasks_mutex);
    (this->*which).abort();
    this->*which = std::move(task);
  }
  // One turn can be interrupted more than once, so these are collected rather than replaced;
  // finished ones are removed here to keep the list short.
  void add_interrupt_watchdog(async::TaskHandle<void> task) {
    std::lock_guard lock(tasks_mutex);
    std::erase_if(interrupts, [](const auto& t) { return t.is_finished(); });
    interrupts.push_back(std::move(task));
  }
  void abort_watchdogs() {
    std::lock_guard lock(tasks_mutex);
    idle.abort();
    silence.abort();
    for (auto& w : interrupts) w.abort();
    interrupts.clear();
  }

  // The atomic holds the raw tick count of the time point, and output_at() builds the time point
  // again from it.
  void mark_output() { last_output.store(clock->now().time_since_epoch().count()); }
  async::MonoTime output_at() const { return async::MonoTime(async::MonoTime::duration(last_output.load())); }
};

namespace {

using State = ClaudeSession::State;

// The newline goes out in the same write as its text, under the lock, so two writers cannot mix
// their lines.
asio::awaitable<std::expected<void, std::error_code>> write_line(ClaudeStdin& in, std::string text) {
  auto guard = co_await in.lock.lock();
  text.push_back('\n');
  co_return in.child->write(text);
}

// The caller holds slot_lock. run_session has its own share of the child, so it can still read to
// the end of the output after the slot is empty.
void drop_program(std::optional<ClaudeProcess>& slot) {
  if (!slot) return;
  slot->child->kill();
  slot.reset();
}

asio::awaitable<void> read_claude_stderr(std::shared_ptr<ClaudeChild> child, std::shared_ptr<ClaudeErrors> errors) {
  while (auto line = co_await child->read_error_line(kClaudeErrorLineBytes)) {
    // A line of exactly the limit may have been cut there. One that merely has this length ends on
    // a whole character and stays unchanged.
    if (line->size() == kClaudeErrorLineBytes) drop_partial_char(*line);
    // A line that is not UTF-8 is not kept; reading goes on, so that the program never
    // blocks on a full pipe.
    if (!valid_utf8(*line)) continue;
    // Masked before it is stored, because a kept line can end up in the message of a Stopped
    // event.
    std::string kept = core::redact_tokens(std::move(*line), host::kRedactedMask);
    std::lock_guard lock(errors->mutex);
    // The oldest line makes room, so at most kClaudeErrorLines are held.
    if (errors->lines.size() == kClaudeErrorLines) errors->lines.pop_front();
    errors->lines.push_back(std::move(kept));
  }
}

asio::awaitable<void> claude_idle_watchdog(std::shared_ptr<State> state, std::uint64_t turn, std::uint64_t generation) {
  co_await state->clock->sleep_for(kClaudeIdleLimit);
  auto guard = co_await state->slot_lock.lock();
  // Checked under slot_lock, which send() holds while it starts a turn, so no turn can begin
  // between the test and the kill. A turn that began during the sleep has changed the counter, and
  // a replaced program has another generation.
  if (!state->running.load() && state->turns.load() == turn && state->slot && state->slot->generation == generation)
    drop_program(state->slot);
}

// Ends a turn the program does not end itself: no later line of the old program's loop
// may stop it, the program goes, and the turn ends as interrupted without usage.
asio::awaitable<void> end_stuck_turn(State& state) {
  // Comes before the kill: the kill ends the output that run_session reads, and with the old
  // generation it would add a Stopped event to the TurnFinished sent here.
  state.generation.fetch_add(1);
  state.running.store(false);
  {
    auto guard = co_await state.slot_lock.lock();
    drop_program(state.slot);
  }
  state.deliver(pe::TurnFinished{std::nullopt, std::nullopt, TurnEnd::interrupted});
}

// All three are needed: the program may be the same while the turn is a later one, and the turn
// number stays the same after the turn has ended.
bool turn_still_runs(const State& state, std::uint64_t turn, std::uint64_t generation) {
  return state.generation.load() == generation && state.turns.load() == turn && state.running.load();
}

asio::awaitable<void> claude_interrupt_watchdog(std::shared_ptr<State> state, std::uint64_t turn,
                                                std::uint64_t generation) {
  // If the program obeyed in the meantime, the turn is no longer running or a later one has begun,
  // and nothing is done.
  co_await state->clock->sleep_for(kClaudeInterruptLimit);
  if (!turn_still_runs(*state, turn, generation)) co_return;
  co_await end_stuck_turn(*state);
}

// No part of the program's protocol bounds a turn that hangs: one that prints nothing
// for kClaudeSilenceLimit ends as an interrupt the program did not obey.
asio::awaitable<void> claude_silence_watchdog(std::shared_ptr<State> state, std::uint64_t turn,
                                              std::uint64_t generation) {
  for (;;) {
    // Sleeps until the limit counted from the newest output, then looks again, since output may
    // have come meanwhile. With a limit of 15 minutes and a line printed at minute 10, it wakes at
    // 15, finds 5 minutes of silence and sleeps on until 25.
    co_await state->clock->sleep_until(state->output_at() + kClaudeSilenceLimit);
    if (!turn_still_runs(*state, turn, generation)) co_return;
    if (state->clock->now() - state->output_at() >= kClaudeSilenceLimit) break;
  }
  spdlog::warn("corvane_agent::claude: a turn printed nothing for 15 minutes; it is stopped; session={}",
               state->session_id);
  co_await end_stuck_turn(*state);
}

// Milliseconds since the session was opened, with fractions: 1.5 seconds give 1500. A clock
// reading before the opening gives 0.
double time_value(const State& state) {
  const auto since = state.clock->now() - state.opened;
  if (since.count() < 0) return 0;
  return std::chrono::duration<double, std::milli>(since).count();
}

bool is_control_request(const json::Value& v) {
  if (!v.is_object()) return false;
  const auto* type = v.as_object().find("type");
  return type != nullptr && type->is_string() && type->as_string() == "control_request";
}

// One loop runs for each started program and lasts over all its turns, until the output ends or is
// not UTF-8. After that it reports a lost conversation, and a stop if a turn was still running.
asio::awaitable<void> run_session(std::shared_ptr<State> state, std::shared_ptr<ClaudeChild> child,
                                  std::shared_ptr<ClaudeStdin> in, std::shared_ptr<ClaudeErrors> errors,
                                  std::uint64_t generation, async::TaskHandle<void> stderr_reader) {
  std::uint64_t skipped = 0;
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    auto line = co_await child->read_line();
    // The count is a running total, so it is compared with the last one seen. This comes before
    // the test for the end, so that a skipped last line is logged as well.
    if (const auto now_skipped = child->skipped_lines(); now_skipped != skipped) {
      spdlog::warn("corvane_agent::claude: an output line over 8 MiB was skipped; session={}", state->session_id);
      skipped = now_skipped;
    }
    if (!line) break;
    if (!valid_utf8(*line)) {
      // The program's output can no longer be trusted: it goes, so that no later turn
      // writes to a program whose output nobody reads.
      spdlog::warn("corvane_agent::claude: an output line is not UTF-8; the program is stopped; session={}",
                   state->session_id);
      auto guard = co_await state->slot_lock.lock();
      // The slot may already hold a newer program, which must stay. The break leads to the closing
      // part below, so a running turn still gets its Stopped event.
      if (state->slot && state->slot->generation == generation) drop_program(state->slot);
      break;
    }
    // Counts before the line is parsed, so output that is not JSON also shows the silence watchdog
    // that the program is alive.
    state->mark_output();
    // A text or thinking delta is read where it lies; any other line is parsed whole.
    std::optional<std::vector<ProviderEvent>> pieces;
    {
      std::lock_guard lock(state->record_mutex);
      if (state->record) pieces = parse_stream_piece(*state->record, *line);
    }
    std::vector<ProviderEvent> events;
    bool turn_ended = false;
    // Events from this path are not searched for TurnFinished, so the end of a turn has to come
    // through parse_stream below.
    if (pieces) {
      events = std::move(*pieces);
    } else {
      auto value = json::parse(*line);
      if (!value) continue;
      // Answered before record_mutex is taken, since the write may suspend. The program gets its
      // answer on its input, and the sink gets no event.
      if (is_control_request(*value)) {
        (void)co_await write_line(*in, control_answer(*value));
        continue;
      }
      log_claude_init(state->session_id, *value);
      const double t = time_value(*state);
      // Held from parsing until `running` is cleared, so interrupt() sees the turn either still
      // running or fully over.
      std::lock_guard lock(state->record_mutex);
      if (!state->record) continue;
      events = parse_stream(*state->record, *value, t);
      for (const auto& event : events) {
        if (const auto* finished = std::get_if<pe::TurnFinished>(&event)) {
          state->running.store(false);
          // A failed turn leaves the flag as it was: a conversation that never had a good turn is
          // not resumed, and one that was resumed before still is.
          if (finished->outcome != TurnEnd::failed) state->resume.store(true);
          turn_ended = true;
        }
      }
    }
    if (turn_ended)
      state->replace_watchdog(&State::idle, async::spawn(ex, claude_idle_watchdog(state, state->turns.load(), generation),
                                                          "claude idle watchdog"));
    // Sent after record_mutex is released, and with `running` already false when TurnFinished
    // arrives.
    for (auto& event : events) state->deliver(std::move(event));
  }
  // Gives the standard-error reader a moment to collect the last lines, which explain the stop.
  // The wait is bounded because that stream can stay open after the output has ended.
  if (stderr_reader.valid())
    (void)co_await async::before_deadline(*state->clock, state->clock->now() + std::chrono::seconds(2),
                                          stderr_reader.done(asio::deferred));
  std::vector<std::string> kept;
  {
    std::lock_guard lock(errors->mutex);
    kept.assign(errors->lines.begin(), errors->lines.end());
  }
  for (const auto& l : kept) {
    if (l.find("No conversation found") != std::string::npos) {
      // The next start must not ask to resume a conversation that the program cannot find.
      state->resume.store(false);
      state->deliver(pe::ThreadLost{});
      break;
    }
  }
  // The exchange lets only one side end the turn: nothing is sent if the turn finished normally,
  // or if the program was given up and the generation moved on.
  if (state->generation.load() == generation && state->running.exchange(false)) {
    std::string message = "Claude Code stopped";
    // Goes from the newest line back to the first that is not blank: with "bad key" followed by "
    // " the message is "Claude Code stopped: bad key".
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      if (!core::trim_unicode_space(*it).empty()) {
        message += ": " + *it;
        break;
      }
    }
    state->deliver(pe::Stopped{std::move(message)});
  }
}

}  // namespace

std::expected<std::shared_ptr<ClaudeSession>, ProviderError> ClaudeSession::open(ClaudeSessionConfig config,
                                                                                 SessionOpenParams params) {
  // Also narrows the parent when it is named "agents"; any other parent keeps its mode.
  const auto make_private = [](const std::filesystem::path& dir) -> std::expected<void, std::error_code> {
    if (auto made = core::make_private_dir(dir); !made) return made;
    if (dir.parent_path().filename() == "agents") return core::restrict_to_owner(dir.parent_path());
    return {};
  };
  if (auto made = make_private(config.provider.cwd); !made)
    return std::unexpected(ProviderError::failed("working directory: " + made.error().message()));
  if (auto made = make_private(config.provider.sessions); !made)
    return std::unexpected(ProviderError::failed("state directory: " + made.error().message()));
  // Session "s1" gets "s1.mcp.json". close() and the destructor remove this file, while each
  // program start is given its path.
  auto path = config.provider.sessions / (params.session_id + ".mcp.json");
  if (auto w = core::write_file_durably(path, claude_mcp_config(params.mcp_url, params.mcp_token), false); !w)
    return std::unexpected(ProviderError::failed("MCP config: " + w.error().message()));
  // A given thread is an existing conversation to resume; without one, a new id is made here and
  // the first program start creates the conversation under it.
  const bool resume = params.thread.has_value();
  std::string id = resume ? *params.thread : new_uuid_text();
  return std::shared_ptr<ClaudeSession>(
      new ClaudeSession(std::move(config), std::move(params), std::move(id), std::move(path), resume));
}

// state_ reads the clock from config_ because the parameter has already been moved from, so
// config_ must stay declared before state_. A missing system prompt becomes an empty string, which
// lets send() dereference it without a test.
ClaudeSession::ClaudeSession(ClaudeSessionConfig config, SessionOpenParams params, std::string claude_session_id,
                             std::filesystem::path mcp_config, bool resume)
    : config_(std::move(config)),
      claude_session_id_(std::move(claude_session_id)),
      mcp_config_(std::move(mcp_config)),
      system_prompt_(params.system_prompt ? params.system_prompt : std::make_shared<const std::string>()),
      state_(std::make_shared<State>(params.session_id, std::move(params.events), config_.clock)) {
  state_->resume.store(resume);
}

ClaudeSession::~ClaudeSession() {
  // The service closes a conversation before it lets it go; this only keeps a forgotten
  // one from outliving its owner.
  state_->abort_watchdogs();
  // A destructor cannot wait for slot_lock, so the kill is left to a coroutine on the executor
  // that the first send() stored. Without an executor no send() ever ran, and there is no program
  // to stop.
  std::optional<asio::any_io_executor> ex;
  {
    std::lock_guard lock(state_->tasks_mutex);
    ex = state_->executor;
  }
  if (ex) {
    // Done before the kill, so that run_session does not report the program's end as a stop.
    state_->generation.fetch_add(1);
    state_->running.store(false);
    asio::co_spawn(
        *ex,
        [](std::shared_ptr<State> state) -> asio::awaitable<void> {
          auto guard = co_await state->slot_lock.lock();
          drop_program(state->slot);
        }(state_),
        asio::detached);
  }
  std::error_code ignored;
  std::filesystem::remove(mcp_config_, ignored);
}

// Holds slot_lock from the choice of the program to the end of the write, so that concurrent
// sends, steers and interrupts cannot reach a half-started program.
asio::awaitable<std::expected<void, ProviderError>> ClaudeSession::send(TurnInput input) {
  auto ex = co_await asio::this_coro::executor;
  {
    std::lock_guard lock(state_->tasks_mutex);
    if (!state_->executor) state_->executor = ex;
  }
  auto& state = *state_;
  auto guard = co_await state.slot_lock.lock();
  if (state.slot) {
    // The model and effort are start arguments, so a change needs a new program. It is started
    // with the same conversation id, and `resume` decides whether it picks up the earlier turns.
    const bool reuse =
        state.slot->model == input.model && state.slot->effort == input.effort && state.slot->child->running();
    if (!reuse) drop_program(state.slot);
  }
  if (!state.slot) {
    async::ChildCommand command = claude_command(config_.provider);
    command.args = config_.provider.args;
    for (auto& a : claude_args(mcp_config_.string(), *system_prompt_, input.model, input.effort, claude_session_id_,
                               state.resume.load()))
      command.args.push_back(std::move(a));
    command.cwd = config_.provider.cwd;
    command.in = command.out = command.err = async::ChildStream::pipe;
    auto child = config_.launch(ex, command);
    if (!child) {
      if (child.error() == std::errc::no_such_file_or_directory)
        co_return std::unexpected(ProviderError::refused("Claude Code is not installed"));
      co_return std::unexpected(ProviderError::refused(
          "Claude Code did not start: " + core::redact_tokens(child.error().message(), host::kRedactedMask)));
    }
    // fetch_add gives the old value, so the first program of a session gets generation 1. From
    // here on the loop of an earlier program no longer matches.
    const std::uint64_t generation = state.generation.fetch_add(1) + 1;
    {
      std::lock_guard lock(state.record_mutex);
      // The record follows one program's output, so a new program starts with a fresh one.
      state.record.emplace();
    }
    auto errors = std::make_shared<ClaudeErrors>();
    auto in = std::make_shared<ClaudeStdin>();
    in->child = *child;
    auto reader = async::spawn(ex, read_claude_stderr(*child, errors), "claude stderr");
    // Detached because the loop ends by itself when the program's output ends; killing the program
    // is what stops it.
    async::spawn(ex, run_session(state_, *child, in, errors, generation, std::move(reader)), "claude turn loop")
        .detach();
    state.slot = ClaudeProcess{*child, in, input.model, input.effort, generation};
  }
  // Set before the message is written: the loop could read the end of a very short turn first, and
  // setting it afterwards would leave a finished turn marked as running.
  state.running.store(true);
  const std::uint64_t turn = state.turns.fetch_add(1) + 1;
  // Restarts the silence measure. Otherwise the watchdog would count from the previous turn's last
  // output and could end this turn at once.
  state.mark_output();
  state.deliver(pe::Activity{AgentActivity::thinking});
  state.replace_watchdog(&State::silence, async::spawn(ex, claude_silence_watchdog(state_, turn, state.slot->generation),
                                                      "claude silence watchdog"));
  if (auto w = co_await write_line(*state.slot->in, user_message_line(input)); !w) {
    // The program stays in the slot; the next send() checks whether it still runs. With the flag
    // cleared, the silence watchdog does nothing when it wakes.
    state.running.store(false);
    co_return std::unexpected(ProviderError::failed("Claude Code did not take the message: " + w.error().message()));
  }
  co_return std::expected<void, ProviderError>{};
}

asio::awaitable<std::expected<SteerOutcome, ProviderError>> ClaudeSession::steer(TurnInput input) {
  auto& state = *state_;
  auto guard = co_await state.slot_lock.lock();
  if (!state.slot || !state.slot->child->running() || !state.running.load()) co_return SteerOutcome::no_turn;
  {
    std::lock_guard lock(state.record_mutex);
    // interrupt() sets `ending`, so a turn that is being interrupted takes no more messages.
    if (!state.record || state.record->ending) co_return SteerOutcome::no_turn;
    // Set before the write, so that the loop already knows of the added message when output about
    // it arrives.
    state.record->steered = true;
  }
  if (auto w = co_await write_line(*state.slot->in, steer_message_line(input)); !w)
    co_return std::unexpected(ProviderError::failed("Claude Code did not take the message: " + w.error().message()));
  co_return SteerOutcome::taken;
}

// Gives false when there is no turn or no program to stop, and true when the request was sent or
// the turn ended by itself in the meantime.
asio::awaitable<std::expected<bool, ProviderError>> ClaudeSession::interrupt() {
  auto& state = *state_;
  std::uint64_t turn = 0;
  {
    // A turn's end is read under this lock too: an end read meanwhile cannot leave the
    // flag set for the turn after it.
    std::lock_guard lock(state.record_mutex);
    if (!state.running.load()) co_return false;
    if (state.record) state.record->ending = true;
    turn = state.turns.load();
  }
  // record_mutex has been released, since waiting for slot_lock may suspend. That is why the turn
  // is checked again once the lock is held.
  std::uint64_t generation = 0;
  {
    auto guard = co_await state.slot_lock.lock();
    if (!state.slot) co_return false;
    generation = state.slot->generation;
    // The turn ended while the slot was busy: the request would stop the next one.
    if (!turn_still_runs(state, turn, generation)) co_return true;
    (void)co_await write_line(*state.slot->in, interrupt_request_line("corvane-" + new_uuid_text()));
  }
  // The result of the write is not looked at: if the request does not arrive, this watchdog still
  // ends the turn after kClaudeInterruptLimit.
  auto ex = co_await asio::this_coro::executor;
  state.add_interrupt_watchdog(
      async::spawn(ex, claude_interrupt_watchdog(state_, turn, generation), "claude interrupt watchdog"));
  co_return true;
}

asio::awaitable<void> ClaudeSession::close() {
  auto& state = *state_;
  // The generation and the flag change before the program is killed, so its loop ends without
  // sending Stopped for a session that is being closed.
  state.generation.fetch_add(1);
  state.running.store(false);
  {
    auto guard = co_await state.slot_lock.lock();
    drop_program(state.slot);
  }
  state.abort_watchdogs();
  // Removing a file that is already gone is no error, so the destructor can repeat this after
  // close().
  std::error_code ignored;
  std::filesystem::remove(mcp_config_, ignored);
}

}  // namespace corvane::agent
