/*
 * Forwards JSON-RPC lines from a descriptor to the local runtime over HTTP and writes the answers
 * back. A reader thread in run() splits the input into lines and posts them to the io_context,
 * where each line gets its own handle_line coroutine; forward then turns one message into at most
 * one reply, and Writer prints it. Coroutines overlap while they wait for HTTP, so replies can
 * come out in another order than the lines went in. They share one Context, whose lock guards the
 * runtime last confirmed by a probe. Apart from reading input, the work stays on the thread that
 * called run(), so the shared state needs no thread locks.
 */
#include "runtime/mcp_stdio/bridge.hpp"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/json/json.hpp"
#include "runtime/mcp_stdio/http_exchange.hpp"
#include "runtime/utf8.hpp"

namespace corvane::runtime::mcp_stdio {

const core::json::Record& json_decl(core::json::Tag<Discovery>) {
  // Static, so the record is built once and the returned reference stays valid.
  static const core::json::Record r =
      core::json::record<Discovery>("Discovery", "Where the running runtime listens.")
          .field("port", &Discovery::port, "The HTTP port on 127.0.0.1.")
          .field("pid", &Discovery::pid, "The runtime's process id.")
          .field("version", &Discovery::version, "The runtime's version.");
  return r;
}

namespace {
namespace asio = boost::asio;
namespace json = core::json;
using json::Value;

constexpr std::string_view kNoToken =
    "CORVANE_MCP_TOKEN is not set. Connect this agent in Corvane (Settings › Analyst › Use Corvane from your agent) "
    "and use the setup it gives.";
constexpr std::string_view kNotRunning = "Corvane isn’t running. Open Corvane, then try again.";
constexpr std::string_view kNotJson = "Corvane’s answer was not JSON";
constexpr std::string_view kNotUtf8 = "not JSON: the line is not valid UTF-8";
constexpr std::string_view kRefused =
    "Corvane refused this agent’s token: it was revoked, or belongs to another Corvane. Connect the agent again in "
    "Corvane (Settings › Analyst).";

// Builds a JSON-RPC error object. Callers pass a null id when the line could not be read far
// enough to have one.
Value error_reply(Value id, int code, std::string_view message) {
  return json::Object{{"error", json::Object{{"code", Value(code)}, {"message", Value(message)}}},
                      {"id", std::move(id)},
                      {"jsonrpc", Value("2.0")}};
}

// Returns a view into s, so the text behind it must outlive the result. For "  ab \n" the first
// kept index is 2 and the last is 3, which gives a length of 2.
std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

bool pid_alive(std::uint32_t pid) {
  // kill() gives zero and negative numbers a special meaning: 0 names the caller's own process
  // group, and a value above the pid_t range would turn negative, with 4294967295 becoming -1.
  // Such numbers are not the id of one process and are refused here.
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return false;
  // Signal 0 delivers nothing and only checks that the process exists. EPERM means it exists but
  // belongs to another user, so it counts as alive.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

using Lock = asio::experimental::channel<void(boost::system::error_code)>;
using Runtime = std::pair<std::uint16_t, std::uint32_t>;

// State shared by the coroutines of one run(). The port and pid are remembered as a pair, so a
// runtime that comes back on the same port with a new pid is probed again.
struct Context {
  std::filesystem::path dir;
  std::optional<std::string> token;
  std::optional<Runtime> verified;
  Lock lock;  // capacity 1: a FIFO mutex over `verified`, held across a probe

  Context(asio::io_context& io, std::filesystem::path d, std::optional<std::string> t)
      : dir(std::move(d)), token(std::move(t)), lock(io, 1) {}

  // Taking the lock means putting one item into the channel. The first send completes at once; a
  // second one waits until release() takes the item out. Each path after acquire() has to call
  // release() itself, since no guard object does it.
  asio::awaitable<void> acquire() { co_await lock.async_send(boost::system::error_code{}, asio::use_awaitable); }
  void release() { lock.try_receive([](boost::system::error_code) {}); }
};

// Only the writer touches the output, one whole line per reply.
struct Writer {
  int fd;
  std::optional<std::string> error;

  // There is no suspension point in here, so a reply from another coroutine cannot land in the
  // middle of a line.
  void write(const Value& reply) {
    // After the first failure further replies are dropped; run() reports the stored message at the
    // end.
    if (error) return;
    std::string line = json::print(reply) + "\n";
    std::string_view left = line;
    while (!left.empty()) {
      auto n = ::write(fd, left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = std::error_code(errno, std::generic_category()).message();
        return;
      }
      // A write may take only part of the line: if 4096 of 10000 bytes went out, the loop goes on
      // with the remaining 5904.
      left.remove_prefix(static_cast<std::size_t>(n));
    }
  }
};

// Asks for /healthz without a token, so a stranger on the port learns nothing from it. Passing
// takes status 200 and a JSON object with "status" equal to "ok" and a string "version".
asio::awaitable<bool> probe(std::uint16_t port) {
  // Named first: g++ 12 mishandles a braced temporary passed to a coroutine.
  HttpRequest req{"GET", "/healthz", "", std::nullopt, port};
  auto res = co_await http_exchange(std::move(req));
  if (!res || res->status != 200) co_return false;
  auto body = json::parse(res->body);
  if (!body || !body->is_object()) co_return false;
  const Value* status = body->find("status");
  const Value* version = body->find("version");
  co_return status && status->is_string() && status->as_string() == "ok" && version && version->is_string();
}

// Sends one message and returns what to print, or none when nothing is to be printed. A message
// without an "id" is a notification, and errors about it are swallowed by fail; an "id" that is
// present but null still gets its answer.
asio::awaitable<std::optional<Value>> forward(Context& ctx, const Value& message) {
  std::optional<Value> id;
  if (message.is_object()) {
    if (const Value* v = message.find("id")) id = *v;
  }
  auto fail = [&](int code, std::string_view text) -> std::optional<Value> {
    if (!id) return std::nullopt;
    return error_reply(*id, code, text);
  };

  if (!ctx.token) co_return fail(-32000, kNoToken);
  // Read anew for each message, so a runtime that was restarted on another port is found without
  // restarting the bridge.
  auto found = read_discovery_file(ctx.dir);
  // The token goes only to a live runtime: a discovery file left behind by a
  // runtime that died may name a port someone else now listens on.
  if (!found || !pid_alive(found->pid)) co_return fail(-32000, kNotRunning);
  Runtime runtime{found->port, found->pid};

  // Held while the probe runs: messages that arrive together wait here, and once the first has
  // confirmed the runtime the others find it in ctx.verified and skip their own probe.
  co_await ctx.acquire();
  // An empty optional differs from any value, so the first message always probes.
  if (ctx.verified != runtime) {
    if (!co_await probe(runtime.first)) {
      ctx.release();
      co_return fail(-32000, kNotRunning);
    }
    ctx.verified = runtime;
  }
  // Released before the POST, so a slow request does not hold up the other messages.
  ctx.release();

  HttpRequest req{"POST", "/mcp", json::print(message), ctx.token, runtime.first};
  auto res = co_await http_exchange(std::move(req));
  if (!res) {
    co_await ctx.acquire();
    // The confirmation is forgotten after a transport failure, so that the next message probes
    // before the token is sent again.
    ctx.verified.reset();
    ctx.release();
    co_return fail(-32000, kNotRunning);
  }
  switch (res->status) {
    case 200: {
      auto body = json::parse(res->body);
      if (!body) co_return fail(-32603, kNotJson);
      co_return std::move(*body);
    }
    case 202:
    case 204:
      // The runtime took the message and has nothing to say, so nothing is printed even if the
      // message had an id.
      co_return std::nullopt;
    case 401:
      co_return fail(-32000, kRefused);
    default: {
      auto body = json::parse(res->body);
      // Another status may still carry a JSON-RPC answer. It is passed on as it is, unless the
      // message was a notification; other bodies are wrapped into an error that quotes the status
      // and text.
      if (body && body->is_object() && body->find("jsonrpc") != nullptr) {
        if (!id) co_return std::nullopt;
        co_return std::move(*body);
      }
      co_return fail(-32000, "Corvane answered HTTP " + std::to_string(res->status) + ": " +
                                 std::string(trim(utf8_lossy(res->body))));
    }
  }
}

asio::awaitable<void> handle_line(Context& ctx, Writer& writer, std::string line) {
  // A line that is not UTF-8 cannot be JSON text; it is answered like any other bad
  // line, and the lines around it go on as usual.
  if (!is_valid_utf8(line)) {
    // Answered before parsing, with a null id because none could be read.
    writer.write(error_reply(nullptr, -32700, kNotUtf8));
    co_return;
  }
  auto parsed = json::parse(line);
  if (!parsed) {
    writer.write(error_reply(nullptr, -32700, "not JSON: " + parsed.error().to_string()));
    co_return;
  }
  if (parsed->is_array()) {
    if (parsed->as_array().empty()) {
      writer.write(error_reply(nullptr, -32600, "empty batch"));
      co_return;
    }
    Value::Array replies;
    // The elements of a batch go out one after another, each as its own POST, so the replies keep
    // the order of the batch.
    for (const auto& element : parsed->as_array()) {
      if (auto reply = co_await forward(ctx, element)) replies.push_back(std::move(*reply));
    }
    // A batch made only of notifications yields no replies and prints nothing, not an empty array.
    if (!replies.empty()) writer.write(Value(std::move(replies)));
    co_return;
  }
  if (auto reply = co_await forward(ctx, *parsed)) writer.write(*reply);
}

}  // namespace

std::optional<Discovery> read_discovery_file(const std::filesystem::path& dir) {
  std::ifstream in(dir / "discovery.json", std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  auto record = json::from_text<Discovery>(text.str());
  if (!record) return std::nullopt;
  return *record;
}

std::expected<void, std::string> run(const std::filesystem::path& data_dir, std::optional<std::string> token,
                                     int in_fd, int out_fd) {
  // A token of nothing but whitespace counts as not set, and messages then get the kNoToken
  // answer. Any other token is kept untrimmed.
  if (token && trim(*token).empty()) token.reset();
  asio::io_context io;
  Context ctx(io, data_dir, std::move(token));
  Writer writer{out_fd, std::nullopt};
  std::optional<std::string> read_error;
  // Without this guard io.run() could return before the reader has posted its first line.
  auto work = asio::make_work_guard(io);

  auto start = [&](std::string line) {
    if (trim(line).empty()) return;
    asio::co_spawn(io, handle_line(ctx, writer, std::move(line)), [](std::exception_ptr) {});
  };
  // The input is read by a plain thread, so any kind of stdin (pipe, file,
  // terminal) works; lines are handed to the io_context in order.
  std::thread reader([&] {
    std::string pending;
    char buf[8192];
    auto fail = [&](std::string message) {
      // Posted instead of set directly, so read_error is written on the io_context's thread, like
      // the rest of the shared state.
      asio::post(io, [&, message] {
        read_error = message;
        io.stop();  // unfinished messages get no reply
      });
    };
    auto hand_over = [&](std::string line) {
      // Lines that end in CRLF lose the CR here; the LF was already cut off.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      asio::post(io, [&start, line = std::move(line)]() mutable { start(std::move(line)); });
    };
    for (;;) {
      auto n = ::read(in_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        fail(std::error_code(errno, std::generic_category()).message());
        return;
      }
      if (n == 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t from = 0;
      // With pending "a\nb\nc" this hands over "a" and "b" and leaves from at 4, so the erase
      // below keeps "c" until the rest of its line arrives.
      for (std::size_t nl; (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1)
        hand_over(pending.substr(from, nl - from));
      pending.erase(0, from);
    }
    // The last line counts even when the input ends without a line break.
    if (!pending.empty()) hand_over(std::move(pending));
    // Queued behind the last line, so that line's coroutine is started before the guard goes. Each
    // unfinished coroutine then keeps io.run() going by itself.
    asio::post(io, [&] { work.reset(); });  // run() returns once the last reply is out
  });
  io.run();
  // The thread uses locals of this function by reference and must have ended before they are
  // destroyed.
  reader.join();
  if (read_error) return std::unexpected(*read_error);
  if (writer.error) return std::unexpected(*writer.error);
  return {};
}

}  // namespace corvane::runtime::mcp_stdio
