/*
 * Turns the frames of a window's WebSocket into JSON-RPC calls and builds the answers and
 * notifications that go back. handle_text parses a frame and passes its calls to dispatch, which
 * reads the envelope, lets perform run the method and adds the caller's id; deliver then queues
 * the answer and opens the gates of new subscriptions. An unproven connection goes through
 * prove_hello instead. WsConnectionState holds what the connection's tasks share: the bounded
 * queue, the count of unsent answers, the forwarders, the pulse and the reload ticket. Its close
 * must run at the end, since it aborts the forwarders and the pulse.
 */
#include "runtime/ws/ws_protocol.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <spdlog/logger.h>

#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/value_codecs.hpp"
#include "host/approval.hpp"
#include "host/call_record.hpp"
#include "host/subscription_pump.hpp"
#include "host/tool.hpp"
#include "host/tool_spec.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::core::json {
// Declared here, beside its only reader: the request id of the window's JSON-RPC.
const Untagged& json_decl(Tag<std::variant<std::int64_t, std::string>>) {
  // Declared in core::json because the variant's own types bring in no namespace of this program:
  // lookup by argument finds the function through Tag.
  static const Untagged u = untagged<std::variant<std::int64_t, std::string>>("RequestId", "A JSON-RPC request id.")
                                .alternative<std::int64_t>("An integer id.")
                                .alternative<std::string>("A text id.");
  return u;
}
}  // namespace corvane::core::json

namespace corvane::runtime::ws {

namespace json = core::json;
using boost::asio::awaitable;

// ---- the envelope and the parameter records ---------------------------------------

// The caller's request id: a signed 64-bit integer or a text, tried in that order.
using RequestId = std::variant<std::int64_t, std::string>;

struct RpcRequest {
  std::string jsonrpc;
  std::optional<RequestId> id;  // none for a notification (absent or null)
  std::string method;
  json::Value params;           // null when absent
};


struct ClientInfo {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> platform;
};

// All members may be missing; prove_hello decides what a proving hello needs. On a connection
// already proven, perform asks for neither token nor ticket.
struct HelloParams {
  std::optional<ClientInfo> client;
  std::optional<std::uint32_t> protocol_version;
  std::optional<std::string> token;
  std::optional<std::string> ticket;
  std::optional<bool> pulse;
};

struct ToolsListParams {
  std::optional<std::string> category;
  std::optional<bool> include_hidden;
};

struct WsSurface {
  bool armed = false;
  bool hold_confirmed = false;
};

struct ToolsInvokeParams {
  std::string name;
  // Null when absent. perform takes it out of the tree before this record is read and moves it in
  // afterwards.
  json::Value input;
  std::optional<std::string> idempotency_key;
  std::optional<WsSurface> surface;
  std::optional<core::Timestamp> deadline;
};

struct SubscribeParams {
  std::string topic;
  json::Value params;
  // Absent counts as true: perform replays unless the client sends false.
  std::optional<bool> replay;
};

struct UnsubscribeParams {
  std::string subscription_id;
};

// The error object of an answer; `data` only when there is some.
struct RpcError {
  int code = 0;
  std::string message;
  std::optional<json::Value> data;
};

struct SubscribeResult {
  std::string subscription_id;
  std::string topic;
};

struct UnsubscribeResult {
  bool removed = false;
};

// The json_decl functions tie JSON names to members. A call such as defaulted, max_bytes or
// skip_if_none applies to the field named just before it, so a field that is moved must take those
// calls along.
const json::Record& json_decl(json::Tag<RpcError>) {
  static const json::Record r = json::record<RpcError>("RpcError", "Why a request failed.")
                                    .field("code", &RpcError::code, "The JSON-RPC error code.")
                                    .field("message", &RpcError::message, "What went wrong.")
                                    .field("data", &RpcError::data, "More about it.")
                                    .skip_if_none();
  return r;
}

const json::Record& json_decl(json::Tag<SubscribeResult>) {
  static const json::Record r =
      json::record<SubscribeResult>("SubscribeResult", "The answer to subscribe.")
          .field("subscriptionId", &SubscribeResult::subscription_id, "Names the subscription in its events.")
          .field("topic", &SubscribeResult::topic, "The topic subscribed to.");
  return r;
}

const json::Record& json_decl(json::Tag<UnsubscribeResult>) {
  static const json::Record r =
      json::record<UnsubscribeResult>("UnsubscribeResult", "The answer to unsubscribe.")
          .field("removed", &UnsubscribeResult::removed, "Whether a subscription was removed.");
  return r;
}

// id and params have to stay defaulted, because read_request leaves null in their place before the
// envelope is read. jsonrpc and method have no default.
const json::Record& json_decl(json::Tag<RpcRequest>) {
  static const json::Record r =
      json::record<RpcRequest>("RpcRequest", "One JSON-RPC request of the window.")
          .field("jsonrpc", &RpcRequest::jsonrpc, "The protocol version, \"2.0\".")
          .field("id", &RpcRequest::id, "The caller's id, echoed in the answer; none for a notification.")
          .defaulted()
          .field("method", &RpcRequest::method, "The method's name.")
          .field("params", &RpcRequest::params, "The method's parameters.")
          .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<ClientInfo>) {
  static const json::Record r = json::record<ClientInfo>("ClientInfo", "Who connects.")
                                    .field("name", &ClientInfo::name, "The client's name.")
                                    .field("version", &ClientInfo::version, "Its version.")
                                    .defaulted()
                                    .field("platform", &ClientInfo::platform, "Its platform.")
                                    .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<HelloParams>) {
  static const json::Record r =
      json::record<HelloParams>("HelloParams", "Parameters of session.hello.")
          .field("client", &HelloParams::client, "Who connects.")
          .defaulted()
          .field("protocolVersion", &HelloParams::protocol_version, "The client's protocol version.")
          .defaulted()
          .field("token", &HelloParams::token, "The runtime's token.")
          .defaulted()
          .field("ticket", &HelloParams::ticket, "A launch ticket.")
          .defaulted()
          .field("pulse", &HelloParams::pulse, "Asks for session.pulse notifications.")
          .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<ToolsListParams>) {
  static const json::Record r =
      json::record<ToolsListParams>("ToolsListParams", "Parameters of tools.list.")
          .field("category", &ToolsListParams::category, "Only tools of this category.")
          .defaulted()
          .field("includeHidden", &ToolsListParams::include_hidden, "Lists hidden tools too.")
          .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<WsSurface>) {
  static const json::Record r = json::record<WsSurface>("InvokeSurface", "How the user asked for the call.")
                                    .field("armed", &WsSurface::armed, "The trade panel is armed.")
                                    .defaulted()
                                    .field("holdConfirmed", &WsSurface::hold_confirmed, "The hold was confirmed.")
                                    .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<ToolsInvokeParams>) {
  static const json::Record r =
      json::record<ToolsInvokeParams>("ToolsInvokeParams", "Parameters of tools.invoke.")
          .field("name", &ToolsInvokeParams::name, "The tool's dotted name.")
          .field("input", &ToolsInvokeParams::input, "The tool's input.")
          .defaulted()
          .field("idempotencyKey", &ToolsInvokeParams::idempotency_key, "Runs the call at most once.")
          .max_bytes(256)
          .defaulted()
          .field("surface", &ToolsInvokeParams::surface, "How the user asked for the call.")
          .defaulted()
          .field("deadline", &ToolsInvokeParams::deadline, "Refused as too late from this time on.")
          .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<SubscribeParams>) {
  static const json::Record r = json::record<SubscribeParams>("SubscribeParams", "Parameters of subscribe.")
                                    .field("topic", &SubscribeParams::topic, "The topic's name.")
                                    .field("params", &SubscribeParams::params, "The topic's parameters.")
                                    .defaulted()
                                    .field("replay", &SubscribeParams::replay, "Replays recent events first.")
                                    .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<UnsubscribeParams>) {
  static const json::Record r =
      json::record<UnsubscribeParams>("UnsubscribeParams", "Parameters of unsubscribe.")
          .field("subscriptionId", &UnsubscribeParams::subscription_id, "The subscription to end.");
  return r;
}

namespace {

// The error codes that JSON-RPC 2.0 defines. kInternal also serves for a batch answer over the
// size limit and for a reload ticket that cannot be minted.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternal = -32603;
constexpr std::string_view kHelloRefused = "this connection's session.hello needs the runtime's token";

// Moves the member `key` out of `v` when `v` is an object that has it, leaving null in
// its place: a record read from `v` then reads that member as absent or null, and the
// caller puts the tree back in without a copy of it.
std::optional<json::Value> take_member(json::Value& v, std::string_view key) {
  if (!v.is_object()) return std::nullopt;
  auto* member = v.as_object().find(key);
  if (!member || member->is_null()) return std::nullopt;
  // The key stays, with a null value: {"id":7,"params":{"a":1}} becomes {"id":7,"params":null},
  // which still reads as an envelope.
  return std::exchange(*member, json::Value());
}

// The envelope; its params and a text id are moved, not copied, out of `v` (read as
// declared, a text id is copied twice: into the choice's buffer, then into the id).
std::expected<RpcRequest, std::string> read_request(json::Value& v) {
  auto params = take_member(v, "params");
  std::optional<json::Value> text_id;
  if (v.is_object()) {
    // Just a text id is taken out; an integer stays and is read through the RequestId declaration.
    // If the read below fails, the id is not reported, so dispatch answers with a null id.
    if (auto* id = v.as_object().find("id"); id && id->is_string()) text_id = std::exchange(*id, json::Value());
  }
  auto read = json::from_value<RpcRequest>(v);
  if (!read) return std::unexpected(read.error().to_string());
  if (params) read->params = std::move(*params);
  if (text_id) read->id = RequestId(std::in_place_type<std::string>, std::move(text_id->as_string()));
  return std::move(*read);
}

// Reads a method's parameters as its record P. Null params, which a request without the member
// has, count as an empty object: tools.list then works with its defaults, while subscribe fails
// for want of a topic.
template <class P>
std::expected<P, std::string> read_params(const json::Value& params) {
  auto read = params.is_null() ? json::from_value<P>(json::Value::object()) : json::from_value<P>(params);
  if (!read) return std::unexpected("invalid params: " + read.error().to_string());
  return std::move(*read);
}

// The id as JSON text, ready to stand in an answer: the integer 7 gives 7, a text keeps its quotes
// and escapes, and no id gives null.
std::string id_text(const std::optional<RequestId>& id) { return id ? json::to_text(*id) : std::string("null"); }

// Both arguments go in as they are, so they must be valid JSON already. jsonrpc and id come first
// because is_answer_text knows an answer by exactly these opening bytes.
std::string result_text(std::string_view id, std::string_view result_json) {
  std::string out;
  out.reserve(128 + result_json.size());
  out += R"({"jsonrpc":"2.0","id":)";
  out += id;
  out += R"(,"result":)";
  out += result_json;
  out += '}';
  return out;
}

// The same, the result (or error) written straight into the answer: a long tool output is
// copied once, into the text that goes to the socket. `size_hint`: about how long it is,
// its own members included. Too short a hint costs a long output twice: the writer then
// doubles the string, copying all its room, and the answer holds twice its size in
// fresh pages.
template <class T>
std::string answer_text_of(std::string_view id, std::string_view member, const T& value, std::size_t size_hint) {
  std::string out;
  // The envelope around a result takes 33 bytes beside the id, so 128 leaves 95 for the value even
  // when the hint is 0, as rpc_error_text passes it.
  out.reserve(128 + id.size() + size_hint);
  out += R"({"jsonrpc":"2.0","id":)";
  out += id;
  out += R"(,")";
  out += member;
  out += R"(":)";
  json::append_text(value, out);
  out += '}';
  return out;
}

// Room for a tool result's members beside its output and call id (approval, deduped,
// durationMs, error, ok, status and their keys: ~120 bytes when it succeeded).
constexpr std::size_t kResultMembersBytes = 256;

std::string rpc_error_text(std::string_view id, const RpcError& e) { return answer_text_of(id, "error", e, 0); }

// The lengths are compared first because CRYPTO_memcmp reads the same count from both sides. Its
// time does not depend on where the bytes differ, so it does not tell how much of a guess was
// right. An empty runtime token matches nothing, not even an empty text.
bool token_matches(std::string_view given, std::string_view token) {
  if (given.size() != token.size() || token.empty()) return false;
  return CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

// Whole milliseconds, rounded toward zero: 1.9 ms gives 1. A negative duration gives 0, where the
// cast alone would wrap to a huge number.
std::uint64_t saturating_ms(async::Duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The hello answer; `extra` adds reloadTicket and token of a proving hello.
std::string hello_answer(WsConnectionState& conn, const HelloParams& params,
                         const std::optional<std::string>& reload_ticket, const std::optional<std::string>& token) {
  auto& rt = conn.runtime();
  std::optional<std::uint64_t> pulse_ms;
  // Started before the answer is written because pulseMs is the value start_pulse returns. A later
  // hello that asks for a pulse replaces the running one; a hello that does not ask leaves it
  // running.
  if (params.pulse.value_or(false)) pulse_ms = conn.start_pulse();
  if (params.client) {
    ws_log()->info("hello conn={} client={} platform={}", conn.id(), params.client->name,
                 params.client->platform.value_or(""));
    if (rt.note_client) {
      std::optional<std::string_view> version;
      if (params.client->version) version = *params.client->version;
      rt.note_client(params.client->name, version);
    }
  }
  std::string out;
  out.reserve(512);
  json::Writer w(out);
  w.begin_object();
  w.key("serverVersion");
  w.string(rt.server_version);
  w.key("protocolVersion");
  w.uinteger(1);
  w.key("connectionId");
  w.string(conn.id());
  w.key("environment");
  if (rt.environment) w.value(rt.environment());
  else w.null();
  w.key("serverTime");
  w.integer(rt.clock->utc_now().ns);
  w.key("defaultLayoutId");
  w.string(rt.default_layout_id);
  w.key("capabilities");
  // Asked anew for each hello. Without a function of its own, the runtime offers what the registry
  // and the topics alone can tell.
  json::Codec<RuntimeCapabilities>::write(
      w, rt.capabilities ? rt.capabilities() : basic_capabilities(*rt.registry, *rt.topics));
  if (reload_ticket) {
    w.key("reloadTicket");
    w.string(*reload_ticket);
  }
  if (token) {
    w.key("token");
    w.string(*token);
  }
  if (pulse_ms) {
    w.key("pulseMs");
    w.uinteger(*pulse_ms);
  }
  w.end_object();
  return out;
}

// Carries one subscription's events from the pump to the outgoing queue. The task is spawned
// before the answer exists but stands at the gate until deliver has dealt with that answer, so no
// event overtakes the subscription id it names. It ends when the pump has no more deliveries, the
// queue is closed or its handle is aborted.
awaitable<void> forward_topic(std::shared_ptr<WsConnectionState> conn, host::SubscriptionPump pump,
                              async::OneshotReceiver<bool> gate) {
  auto opened = co_await gate.recv();
  if (opened.index() != 0) co_return;  // the answer never went out
  auto& out = conn->outgoing();
  while (true) {
    // A delivery that is ready comes without a wait; an event queued while there is
    // room goes on without one either, and the writer, on this same strand, takes it
    // in the same turn. Only an idle bus or a full queue makes the forwarder wait.
    auto delivery = co_await pump.next();
    if (!delivery) co_return;
    // A lambda, because the text handed to try_send is gone when that statement ends; it is built
    // a second time only if the forwarder has to wait.
    const auto text = [&] { return emit_ws_event(pump.topic(), delivery->seq, pump.subscription_id(), delivery->data()); };
    if (out.try_send(boost::system::error_code{}, text())) continue;
    // try_send fails on a closed queue as well as on a full one; is_open tells the two apart
    // before the text is built again.
    if (!out.is_open() || !co_await conn->send(text())) co_return;
  }
}

// What one call leaves behind: no response for a notification that was read properly, and a gate
// only for a subscribe that succeeded. They are separate because a subscribe sent without an id
// still has a gate to open.
struct Dispatched {
  std::optional<OutText> response;
  std::optional<StartGate> gate;
};

// Answers the whole response for request id `id` (its text), the result written from the
// records themselves so that every fixed key order survives.
awaitable<std::expected<OutText, RpcError>> perform(const std::shared_ptr<WsConnectionState>& conn,
                                                        RpcRequest& req, std::string_view id,
                                                        std::optional<StartGate>& gate) {
  // A success is the whole answer text; an error comes back without the id, which dispatch adds.
  // Params may be moved out of req on the way, but req.method must stay whole: m refers to it and
  // dispatch logs it afterwards.
  auto& rt = conn->runtime();
  const auto& m = req.method;
  if (m == "session.hello") {
    auto p = read_params<HelloParams>(req.params);
    if (!p) co_return std::unexpected(RpcError{kInvalidParams, p.error(), {}});
    // Neither reload ticket nor token goes out here; prove_hello alone passes them on.
    co_return result_text(id, hello_answer(*conn, *p, std::nullopt, std::nullopt));
  }
  if (m == "tools.list") {
    auto p = read_params<ToolsListParams>(req.params);
    if (!p) co_return std::unexpected(RpcError{kInvalidParams, p.error(), {}});
    co_return result_text(id, json::to_text(rt.registry->descriptors(false, p->category, p->include_hidden.value_or(false))));
  }
  if (m == "tools.invoke") {
    // The tool's input moves on to the call as it came, however big.
    auto input = take_member(req.params, "input");
    auto p = read_params<ToolsInvokeParams>(req.params);
    if (!p) co_return std::unexpected(RpcError{kInvalidParams, p.error(), {}});
    if (input) p->input = std::move(*input);
    host::ToolCall call;
    call.name = std::move(p->name);
    call.input = std::move(p->input);
    call.idempotency_key = std::move(p->idempotency_key);
    call.origin = core::Origin::user();
    call.deadline = p->deadline;
    if (p->surface) {
      call.surface.armed = p->surface->armed;
      call.surface.hold_confirmed = p->surface->hold_confirmed;
    }
    // The outcome of a tool is wrapped as a result even when the tool failed; the error member of
    // the result then tells why. RpcError is for requests that never reached the tool.
    co_return tool_answer_text(id, co_await rt.invoker->invoke(std::move(call)));
  }
  if (m == "subscribe") {
    auto p = read_params<SubscribeParams>(req.params);
    if (!p) co_return std::unexpected(RpcError{kInvalidParams, p.error(), {}});
    // The number is used up even when opening fails below, so ids may have gaps.
    auto sub_id = conn->next_subscription_id();
    bool replay = p->replay.value_or(true);
    auto opened =
        co_await host::open_subscription(*rt.topics, *rt.bus, p->topic, sub_id, std::move(p->params), replay);
    if (!opened) co_return std::unexpected(RpcError{opened.error().code, opened.error().message, {}});
    opened->on_lag([sub_id, topic = p->topic](std::uint64_t dropped) {
      ws_log()->debug("subscriber lagged sub={} topic={} dropped={}", sub_id, topic, dropped);
    });
    // The connection may close while open_subscription is under way. keep_subscription then aborts
    // the forwarder and refuses it, and the sender is dropped with this coroutine.
    auto [sender, receiver] = async::make_oneshot<bool>();
    auto body = forward_topic(conn, std::move(*opened), std::move(receiver));
    auto forwarder = async::spawn(conn->executor(), std::move(body), "ws forwarder");
    if (!conn->keep_subscription(sub_id, std::move(forwarder)))
      co_return std::unexpected(RpcError{kConnectionClosedCode, "the connection closed", {}});
    // Set only once the forwarder is kept. The gate travels through dispatch and handle_text to
    // deliver, which opens it behind the answer.
    gate.emplace(std::move(sender));
    co_return result_text(id, json::to_text(SubscribeResult{std::move(sub_id), std::move(p->topic)}));
  }
  if (m == "unsubscribe") {
    auto p = read_params<UnsubscribeParams>(req.params);
    if (!p) co_return std::unexpected(RpcError{kInvalidParams, p.error(), {}});
    // An unknown id is no error: a repeated unsubscribe is answered with removed false.
    bool removed = conn->remove_subscription(p->subscription_id);
    co_return result_text(id, json::to_text(UnsubscribeResult{removed}));
  }
  if (m == "approvals.resolve") {
    auto p = read_params<host::ApprovalsResolveParams>(req.params);
    if (!p) co_return std::unexpected(RpcError{kInvalidParams, p.error(), {}});
    auto answer = co_await rt.invoker->resolve_approval(std::move(*p), core::Origin::user());
    if (!answer) co_return std::unexpected(RpcError{answer.error().json_rpc_code(), answer.error().message(), {}});
    co_return result_text(id, json::to_text(*answer));
  }
  co_return std::unexpected(RpcError{kMethodNotFound, "method not found: " + m, {}});
}

// `value` is read up, its members moved out of it.
awaitable<Dispatched> dispatch(std::shared_ptr<WsConnectionState> conn, json::Value& value) {
  Dispatched out;
  auto req = read_request(value);
  // This refusal and the next are answered even when the caller gave no id; the answer then has a
  // null id.
  if (!req) {
    out.response = error_text("null", kInvalidRequest, "invalid request: " + req.error());
    co_return out;
  }
  // perform keeps a view of this string across its suspensions, so the string has to live in this
  // coroutine until perform is done.
  auto id = id_text(req->id);
  if (req->jsonrpc != "2.0") {
    out.response = error_text(id, kInvalidRequest, R"(jsonrpc must be "2.0")");
    co_return out;
  }
  auto started = std::chrono::steady_clock::now();
  std::optional<StartGate> gate;
  auto result = co_await perform(conn, *req, id, gate);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  conn->log().debug("rpc conn={} method={} ok={} ms={}", conn->id(), req->method, result.has_value(), ms);
  out.gate = std::move(gate);
  // A notification has run in full by now. Its result or error is dropped, but its gate was passed
  // on above.
  if (!req->id) co_return out;
  if (result) out.response = std::move(*result);
  else out.response = rpc_error_text(id, result.error());
  co_return out;
}

}  // namespace

// ---- tool answers -----------------------------------------------------------------

OutText tool_answer_text(std::string_view id, host::CallResult result) {
  const std::size_t members = kResultMembersBytes + result.call_id.size();
  // A shorter output is copied into one plain string; from kSplicedOutputBytes on it is kept by
  // reference as the piece of an OutText.
  if (result.output.text().size() < kSplicedOutputBytes)
    return answer_text_of(id, "result", result, members + result.output.text().size());
  // A value's text does not depend on what is written around it, so the answer is the
  // result written with a null output, that null standing for the output's text. Only
  // the status (an enum word) comes after the output, so the last such member in the
  // text is the output's own (a text member holding the same letters has them escaped).
  auto output = std::make_shared<const json::ValueText>(std::move(result.output));
  result.output = json::ValueText();
  std::string text = answer_text_of(id, "result", result, members);
  constexpr std::string_view kNullOutput = R"("output":null)";
  const std::size_t member = text.rfind(kNullOutput);
  if (member == std::string::npos) {
    // Not written as expected: the answer whole, as written with the output.
    result.output = *output;
    return answer_text_of(id, "result", result, members + output->text().size());
  }
  // The member is 13 bytes long, the last 4 being null. Found at 200, it gives at = 200 + 13 - 4 =
  // 209: the erase takes bytes 209 to 212, and the output's text belongs at 209, right behind the
  // colon.
  const std::size_t at = member + kNullOutput.size() - 4;
  text.erase(at, 4);
  // Taken before the call because the arguments there may be evaluated in any order, and a
  // moved-from output would be null. The view stays good after the move: the keeper holds the same
  // ValueText at the same address.
  const std::string_view piece = output->text();
  return OutText(std::move(text), at, piece, std::move(output));
}

// ---- connection state -------------------------------------------------------------

WsConnectionState::WsConnectionState(std::string id, std::shared_ptr<WsRuntime> runtime,
                                     boost::asio::any_io_executor executor)
    : id_(std::move(id)),
      runtime_(std::move(runtime)),
      executor_(std::move(executor)),
      log_(ws_log()),
      start_(runtime_->clock->now()),
      outgoing_(executor_, kOutgoingCapacity) {}

// False means that the queue did not take the text, as when it is closed. Answers must come
// through send_answer, which counts them first.
awaitable<bool> WsConnectionState::send(OutText text) {
  // With room in the queue the text goes on at once and the sender does not suspend: a
  // call's task then ends within the turn that answered it. (A send that fails leaves
  // the text as it was.) Only a full queue makes it wait.
  if (outgoing_.try_send(boost::system::error_code{}, std::move(text))) co_return true;
  auto [ec] = co_await outgoing_.async_send(boost::system::error_code{}, std::move(text),
                                            boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return !ec;
}

// Counts the answer against the connection's limits, then queues it; the writer takes it off again
// through sent. Counting comes first so that answers still waiting for room in the queue are
// included. The first overflow sets overflowed_ for good: later answers are refused at once, and
// the closer is called from here just once.
awaitable<bool> WsConnectionState::send_answer(OutText text) {
  const std::size_t bytes = text.size();
  bool overflow = false;
  std::size_t answers = 0;
  std::size_t total = 0;
  {
    std::lock_guard lock(unsent_mutex_);
    if (overflowed_) co_return false;
    answers = unsent_answers_ + 1;
    total = unsent_answer_bytes_ + bytes;
    // The byte limit applies from the second unsent answer on, so a large answer can go out alone.
    // With a limit of 100 bytes, an answer of 150 passes when nothing is unsent; one more byte in
    // a second answer makes 151 and overflows.
    overflow = answers > kMaxUnsentAnswers || (answers > 1 && total > kMaxUnsentAnswerBytes);
    if (overflow) {
      overflowed_ = true;
    } else {
      unsent_answers_ = answers;
      unsent_answer_bytes_ = total;
    }
  }
  if (overflow) {
    ws_log()->warn(
        "websocket closed: the client does not read its answers conn={} unsent_answers={} unsent_bytes={}", id_,
        answers, total);
    // Called with the lock released. The refused answer was never added to the counts, so nothing
    // is taken off.
    if (closer_) closer_();
    co_return false;
  }
  if (co_await send(std::move(text))) co_return true;
  // The writer never sees a text the queue refused, so its share is taken off here.
  sent_bytes(bytes);
  co_return false;
}

// The writer calls this for each text of a batch, even if the write failed. Events and pulses were
// never counted and are passed over. head is enough to tell, as a spliced output comes after the
// opening bytes, while size includes the piece, as it did when counted.
void WsConnectionState::sent(const OutText& text) {
  if (is_answer_text(text.head())) sent_bytes(text.size());
}

void WsConnectionState::sent_bytes(std::size_t bytes) {
  std::lock_guard lock(unsent_mutex_);
  if (unsent_answers_ > 0) --unsent_answers_;
  // Stops at zero where a plain subtraction would wrap: with 40 bytes counted and 50 reported, 40
  // are taken off.
  unsent_answer_bytes_ -= std::min(unsent_answer_bytes_, bytes);
}

// A batch answer begins with a bracket and a single one with jsonrpc, then id; a pulse has method
// in that second place. If result_text or answer_text_of changed their order or spacing, sent
// would leave answers counted until the connection hit its limit.
bool is_answer_text(std::string_view text) {
  return text.starts_with('[') || text.starts_with(R"({"jsonrpc":"2.0","id":)");
}

// Takes over the forwarder, or aborts it and returns false once the connection is closed. closed_
// is read under the lock that close holds to set it, so a forwarder is either refused here or
// found in the map that close empties.
bool WsConnectionState::keep_subscription(const std::string& id, async::TaskHandle<void> forwarder) {
  std::optional<async::TaskHandle<void>> replaced;
  {
    std::lock_guard lock(subscriptions_mutex_);
    if (closed_) {
      forwarder.abort();
      return false;
    }
    // A new id gets an empty handle to fill. For an id already there, the old handle is moved out
    // and aborted after the lock is released.
    auto [it, inserted] = subscriptions_.try_emplace(id);
    if (!inserted) replaced.emplace(std::move(it->second));
    it->second = std::move(forwarder);
  }
  if (replaced) replaced->abort();
  return true;
}

// The handle is moved out under the lock and aborted after it. Events of the subscription that are
// already queued still go out.
bool WsConnectionState::remove_subscription(const std::string& id) {
  std::optional<async::TaskHandle<void>> removed;
  {
    std::lock_guard lock(subscriptions_mutex_);
    auto it = subscriptions_.find(id);
    if (it == subscriptions_.end()) return false;
    removed.emplace(std::move(it->second));
    subscriptions_.erase(it);
  }
  removed->abort();
  return true;
}

awaitable<void> WsConnectionState::release_producer() {
  // fetch_sub returns the count from before, so 1 means the last producer. The empty text is the
  // end marker for the writer and stands behind everything already queued. Each add_producer needs
  // exactly one release, or the marker comes too early or never.
  if (producers_.fetch_sub(1) == 1) co_await send(OutText());
}

std::string WsConnectionState::next_subscription_id() { return fmt::format("sub-{}", next_subscription_.fetch_add(1)); }

void WsConnectionState::set_reload_ticket(std::string ticket) {
  std::lock_guard lock(ticket_mutex_);
  reload_ticket_ = std::move(ticket);
}

std::uint64_t WsConnectionState::elapsed_ms() const { return saturating_ms(runtime_->clock->now() - start_); }

// Spawns the pulse, replaces one already running and returns the connection's age in milliseconds.
// Pulses report their ms on the same scale, so a client can set them against pulseMs of the hello
// answer. The task shares ownership of the connection until it ends.
std::uint64_t WsConnectionState::start_pulse() {
  auto body = pulse(shared_from_this());
  auto task = async::spawn(executor_, std::move(body), "ws pulse");
  std::optional<async::TaskHandle<void>> previous;
  {
    std::lock_guard lock(pulse_mutex_);
    if (pulse_) previous.emplace(std::move(*pulse_));
    pulse_.emplace(std::move(task));
  }
  if (previous) previous->abort();
  return elapsed_ms();
}

// A tick whose pulse finds the queue full is skipped: the pulse never waits for a slow
// window, so it holds no sends of its own.
awaitable<void> WsConnectionState::pulse(std::shared_ptr<WsConnectionState> self) {
  auto& rt = self->runtime();
  async::Interval interval(rt.clock, rt.pulse_period, async::MissedTick::skip);
  auto every = saturating_ms(rt.pulse_period);
  while (true) {
    co_await interval.tick();
    // On a closed queue try_send would just fail, as on a full one, so the loop needs this check
    // to end.
    if (!self->outgoing_.is_open()) co_return;
    self->outgoing_.try_send(boost::system::error_code{}, pulse_notification(self->elapsed_ms(), every));
  }
}

// Stops the forwarders and the pulse and hands the reload ticket to the caller. closed_ is set in
// the same locked step that empties the map, so a subscribe still under way is refused by
// keep_subscription. The queue stays open: the writer goes on to the end marker.
std::optional<std::string> WsConnectionState::close() {
  std::map<std::string, async::TaskHandle<void>> subscriptions;
  {
    std::lock_guard lock(subscriptions_mutex_);
    closed_ = true;
    subscriptions.swap(subscriptions_);
  }
  for (auto& [id, task] : subscriptions) task.abort();
  std::optional<async::TaskHandle<void>> pulse;
  {
    std::lock_guard lock(pulse_mutex_);
    pulse.swap(pulse_);
  }
  if (pulse) pulse->abort();
  std::lock_guard lock(ticket_mutex_);
  auto ticket = std::move(reload_ticket_);
  // A moved-from optional still counts as set; without the reset a second close would return a
  // ticket again.
  reload_ticket_.reset();
  return ticket;
}

// ---- texts ------------------------------------------------------------------------

std::string emit_ws_event(std::string_view topic, std::uint64_t seq, std::string_view subscription_id,
                          std::string_view data) {
  return host::event_notification(topic, seq, subscription_id, data);
}

std::string pulse_notification(std::uint64_t ms, std::uint64_t every_ms) {
  // Doubled braces are fmt's escape for single ones. The arguments go in the reverse of the
  // parameters' order: ms 30000 and every_ms 10000 give "everyMs":10000,"ms":30000.
  return fmt::format(R"({{"jsonrpc":"2.0","method":"session.pulse","params":{{"everyMs":{},"ms":{}}}}})", every_ms,
                     ms);
}

std::string error_text(std::string_view id, int code, std::string_view message, const json::Value* data) {
  // id must be JSON text already, such as null or what id_text returns. Without data the error
  // object has no such member.
  return rpc_error_text(id, RpcError{code, std::string(message), data ? std::optional<json::Value>(*data) : std::nullopt});
}

const json::Record& json_decl(json::Tag<RuntimeCapabilities>) {
  static const json::Record r =
      json::record<RuntimeCapabilities>("RuntimeCapabilities", "What the runtime offers a client.")
          .field("methods", &RuntimeCapabilities::methods, "The WebSocket methods.")
          .field("topics", &RuntimeCapabilities::topics, "The offered topics, in byte order.")
          .field("toolCount", &RuntimeCapabilities::tool_count, "The tools that tools.list lists.")
          .field("market", &RuntimeCapabilities::market, "Market-data providers.")
          .field("intel", &RuntimeCapabilities::intel, "Level providers.")
          .field("mcp", &RuntimeCapabilities::mcp, "Whether the MCP endpoint is served.")
          .field("agents", &RuntimeCapabilities::agents, "Whether analyst agents can run.");
  return r;
}

RuntimeCapabilities basic_capabilities(const host::ToolRegistry& registry, const TopicMap& topics) {
  RuntimeCapabilities out;
  // The names perform compares with; a method added there is announced only if it is added here
  // too.
  out.methods = {"session.hello", "tools.list", "tools.invoke", "subscribe", "unsubscribe", "approvals.resolve"};
  for (const auto& [name, topic] : topics)
    if (topic->is_available()) out.topics.push_back(name);  // the map is in byte order
  out.tool_count = static_cast<std::uint32_t>(registry.count(false, std::nullopt, false));
  return out;
}

// ---- frames -----------------------------------------------------------------------

awaitable<Outcome> handle_text(std::shared_ptr<WsConnectionState> conn, std::string text) {
  // The outcome has no answer when the frame held only notifications. Its gates are for deliver to
  // open, once the answer is queued.
  Outcome out;
  auto value = json::parse(text);
  if (!value) {
    out.answer = error_text("null", kParseError, "parse error: " + value.error().to_string());
    co_return out;
  }
  if (value->is_array()) {
    auto& items = value->as_array();
    if (items.empty()) {
      out.answer = error_text("null", kInvalidRequest, "empty batch");
      co_return out;
    }
    const auto& rt = conn->runtime();
    // Checked before the first call runs, so a batch refused here has had no effect.
    if (items.size() > rt.max_batch_calls) {
      out.answer = error_text("null", kInvalidRequest,
                              fmt::format("batch too large: at most {} calls in one batch", rt.max_batch_calls));
      co_return out;
    }
    std::string joined = "[";
    bool any = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      // One call at a time, in the order given: each has finished before the next starts.
      auto d = co_await dispatch(conn, items[i]);
      if (d.gate) out.gates.push_back(std::move(*d.gate));
      if (!d.response) continue;
      // The 2 stands for a comma and the closing bracket. With a limit of 200 and answers of 100
      // bytes, the first gives 1 + 100 + 2 = 103 and fits; the second gives 101 + 100 + 2 = 203
      // and ends the batch, although that call has run.
      if (joined.size() + d.response->size() + 2 > rt.max_batch_answer_bytes) {
        // The calls after this one are not run: their answers could not be sent either.
        out.answer = error_text(
            "null", kInternal,
            fmt::format("batch answer too large: over {} bytes; the first {} of {} calls ran, the rest did not",
                        rt.max_batch_answer_bytes, i + 1, items.size()));
        co_return out;
      }
      if (any) joined += ',';
      d.response->append_to(joined);
      any = true;
    }
    if (any) {
      joined += ']';
      out.answer = std::move(joined);
    }
    co_return out;
  }
  auto d = co_await dispatch(conn, *value);
  out.answer = std::move(d.response);
  if (d.gate) out.gates.push_back(std::move(*d.gate));
  co_return out;
}

// Judges a frame of an unproven connection. Only a session.hello with the runtime's token or a
// ticket that passes the check can prove it; otherwise proven is false, and run_connection sends
// the answer and ends the connection.
HelloProof prove_hello(WsConnectionState& conn, std::string_view text) {
  auto refuse = [&](std::string_view id, std::string_view kind) {
    ws_log()->info("websocket refused: its session.hello did not prove it conn={} credential={}", conn.id(), kind);
    json::Value data(json::Object{{"credential", json::Value(kind)}});
    return HelloProof{false, error_text(id, kHelloRefusedCode, kHelloRefused, &data)};
  };
  // Read straight from the text, before anything of an unproven frame is built: a key
  // given twice is refused here, where a value tree would keep the last one.
  auto req = json::from_text<RpcRequest>(text);
  // An unreadable frame, another version and another method get the same refusal, with a null id
  // even if the frame gave one.
  if (!req || req->jsonrpc != "2.0" || req->method != "session.hello") return refuse("null", "missing");
  auto id = id_text(req->id);
  auto params = read_params<HelloParams>(req->params);
  if (!params) return HelloProof{false, error_text(id, kInvalidParams, params.error())};
  auto& rt = conn.runtime();
  std::optional<std::string> token_out;
  // A token decides alone: a wrong one refuses the hello even beside a good ticket.
  if (params->token) {
    if (!token_matches(*params->token, rt.token)) return refuse(id, "invalid");
  } else if (params->ticket) {
    if (!rt.tickets || !rt.tickets->check(*params->ticket, rt.clock->now())) return refuse(id, "missing");
    // A client that came with a ticket gets the token in its answer; one that sent the token does
    // not get it back.
    token_out = rt.token;
  } else {
    return refuse(id, "missing");
  }
  std::optional<std::string> reload;
  if (rt.tickets) {
    // Minted before hello_answer, which writes it. If minting fails the hello does not count as
    // proven, though its credential was right. The connection keeps a copy for close to return.
    auto minted = rt.tickets->mint_reload(rt.clock->now());
    if (!minted) return HelloProof{false, error_text(id, kInternal, minted.error())};
    conn.set_reload_ticket(*minted);
    reload = std::move(*minted);
  }
  return HelloProof{true, result_text(id, hello_answer(conn, *params, reload, token_out))};
}

// Decides without a full parse whether a frame gets a task of its own, so that the reader can go
// on to the next frame meanwhile. A frame that begins with a bracket does, as do the three methods
// named below; the first top-level method member settles it. A frame the scan cannot follow gives
// false, and handle_text then parses it in the reader's loop and answers any error.
bool runs_in_own_task(std::string_view text) {
  std::size_t i = 0;
  auto ws = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  };
  if (!text.empty() && text[0] == '[') return true;
  ws();
  if (i >= text.size() || text[i] != '{') return false;
  ++i;
  // Scans top-level members; values are skipped lexically (strings, nesting).
  auto skip_string = [&]() -> std::optional<std::string_view> {
    if (i >= text.size() || text[i] != '"') return std::nullopt;
    std::size_t start = ++i;
    bool escaped = false;
    while (i < text.size() && text[i] != '"') {
      // A backslash takes the next character with it, so an escaped quote does not end the string.
      if (text[i] == '\\') {
        escaped = true;
        ++i;
      }
      ++i;
    }
    if (i >= text.size()) return std::nullopt;
    auto s = text.substr(start, i - start);
    ++i;
    if (escaped) return std::string_view{};  // an escaped key or value never matches
    return s;
  };
  // In {"id":7,"params":{"a":[1,2]},"method":"subscribe"} the first two members are passed over,
  // and the third gives true.
  while (true) {
    ws();
    auto key = skip_string();
    if (!key) return false;
    ws();
    if (i >= text.size() || text[i] != ':') return false;
    ++i;
    ws();
    if (*key == "method") {
      auto method = skip_string();
      if (!method) return false;
      return *method == "subscribe" || *method == "tools.invoke" || *method == "approvals.resolve";
    }
    // Skip one value.
    int depth = 0;
    // A comma ends the value only at depth 0, so those inside [1,2] are passed over. A closing
    // bracket that brings the depth back to 0 ends a nested value and is stepped past. One met at
    // depth 0 closes the outer object and is left for the check below, which returns false as no
    // method was found.
    while (i < text.size()) {
      char c = text[i];
      if (c == '"') {
        if (!skip_string()) return false;
        if (depth == 0) break;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      else if (c == '}' || c == ']') {
        if (depth == 0) break;
        --depth;
        ++i;
        if (depth == 0) break;
        continue;
      } else if (c == ',' && depth == 0) break;
      ++i;
    }
    ws();
    if (i >= text.size() || text[i] != ',') return false;
    ++i;
  }
}

std::shared_ptr<spdlog::logger> ws_log() { return log("corvane_runtime::ws"); }

// The answer is queued before the gates open, so the first event of a subscription stands behind
// the answer that names it. The gates open without an answer too, or a subscribe sent as a
// notification would never deliver.
awaitable<void> deliver(std::shared_ptr<WsConnectionState> conn, Outcome outcome) {
  if (outcome.answer) co_await conn->send_answer(std::move(*outcome.answer));
  for (auto& gate : outcome.gates) gate.send(true);
}

}  // namespace corvane::runtime::ws
