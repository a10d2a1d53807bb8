/*
 * Serves MCP over HTTP: a POST with a bearer token becomes JSON-RPC requests on the app's tools.
 * handle_mcp first authorises the head, which turns the token into an origin; answer_mcp then
 * parses the body and passes the messages to McpServer::handle, singly or as a batch. The origin
 * decides what follows: visible_tools filters the registry by its policy for both tools/list and
 * tools/call, and the invoker runs the call under it. A message that calls for no reply gives an
 * empty optional, which ends as a 202. McpPrincipals is the token table in memory, shared behind
 * its mutex.
 */
#include "runtime/mcp/mcp_endpoint.hpp"

#include <array>
#include <chrono>

#include <boost/beast/http/field.hpp>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <spdlog/spdlog.h>

#include "core/generated_id.hpp"
#include "core/json/json.hpp"
#include "host/call_record.hpp"
#include "host/tool_spec.hpp"

namespace corvane::runtime::mcp {

namespace json = core::json;
using boost::asio::awaitable;

namespace {

// Sent to the client in the initialize answer. It names tools as plain text, so renaming a tool
// means changing it here too.
constexpr std::string_view kInstructions =
    "Corvane's trading workspace. Read the chart and the market before you act; orders are drafts the user "
    "approves in Corvane unless the user put your session in Full access, and a change to the Trade panel "
    "(trade_set_panel) always asks the user too. Everything else the user can do in the app has a tool: areas "
    "(ui_show_area), the desk (workspace_*), charts (chart_*), markets and watchlists (market_*, watchlists_*), "
    "every preference (settings_get, settings_set), the journal, research and indicators. Present research as "
    "measured statistics, hypotheses or interpretation, never as guaranteed outcomes.";

json::Value obj(std::initializer_list<json::Object::Entry> entries) { return json::Value(json::Object(entries)); }

json::Value success(json::Value id, json::Value result) {
  return obj({{"id", std::move(id)}, {"jsonrpc", json::Value("2.0")}, {"result", std::move(result)}});
}

// A tools/call answer, written straight to text so that the output the call answered
// with goes in as the text it came as (keys in byte order, as a value tree prints).
struct ContentText {
  std::string text;
  std::string type;
};
// The result member of a tools/call answer. A tool that failed is reported here through is_error;
// JSON-RPC errors are kept for requests that did not reach a tool.
struct ToolCallAnswer {
  std::vector<ContentText> content;
  bool is_error = false;
  std::optional<json::ValueText> structured_content;  // left out when none
};
struct RpcAnswer {
  json::Value id;
  std::string jsonrpc;
  json::ValueText result;
};

const json::Record& json_decl(json::Tag<ContentText>) {
  // Built once, on first use; initialising a local static is thread-safe in C++.
  static const json::Record r = json::record<ContentText>("ContentText", "One text of a tool's answer.")
                                    .field("text", &ContentText::text, "The text.")
                                    .field("type", &ContentText::type, "Always \"text\".");
  return r;
}

const json::Record& json_decl(json::Tag<ToolCallAnswer>) {
  // The fields are declared in the byte order of their keys (content, isError, structuredContent),
  // which keeps the text in the order a value tree would print.
  static const json::Record r =
      json::record<ToolCallAnswer>("ToolCallAnswer", "The result of tools/call.")
          .field("content", &ToolCallAnswer::content, "The answer as text.")
          .field("isError", &ToolCallAnswer::is_error, "Whether the call failed or was refused.")
          .field("structuredContent", &ToolCallAnswer::structured_content, "The output object, when it is one.")
          .skip_if_none();
  return r;
}

const json::Record& json_decl(json::Tag<RpcAnswer>) {
  static const json::Record r = json::record<RpcAnswer>("RpcAnswer", "A JSON-RPC answer.")
                                    .field("id", &RpcAnswer::id, "The request's id.")
                                    .field("jsonrpc", &RpcAnswer::jsonrpc, "\"2.0\".")
                                    .field("result", &RpcAnswer::result, "The result.");
  return r;
}

// Answers of plain values and strings always write.
json::ValueText written(const auto& record) { return json::ValueText::write(record).value(); }

// The codes passed in are JSON-RPC's own: -32700 for a body that cannot be taken as JSON-RPC,
// -32600 for an invalid request, -32601 for an unknown method, -32602 for bad parameters. The id
// is null where the request's own is not known.
json::Value failure(json::Value id, int code, std::string message) {
  return obj({{"error", obj({{"code", json::Value(code)}, {"message", json::Value(std::move(message))}})},
              {"id", std::move(id)},
              {"jsonrpc", json::Value("2.0")}});
}

// Added to the tool's description by tools_list, so that a model reads the consequence even if its
// client ignores the annotations.
std::string_view risk_sentence(host::ToolRisk risk) {
  switch (risk) {
    case host::ToolRisk::read: return "Read-only.";
    case host::ToolRisk::modify: return "Changes Corvane state; may require the user's approval.";
    case host::ToolRisk::financial:
      return "Financial: never executes directly. Creates a draft that the user must approve in Corvane.";
  }
  return "";
}

// "*", the name itself, or "area.*" for every tool of the area (never "area" alone).
bool pattern_matches(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == name) return true;
  if (!pattern.ends_with(".*")) return false;
  const std::string_view area = pattern.substr(0, pattern.size() - 2);
  // For "chart.*" the area is "chart": "chart.read" has a dot at index 5 and matches,
  // "charts.read" has an "s" there and does not. The length check refuses "chart.", which has
  // nothing after the dot, and keeps the index in range.
  return name.size() > area.size() + 1 && name.starts_with(area) && name[area.size()] == '.';
}

// An empty list matches nothing.
bool any_matches(const std::vector<std::string>& patterns, std::string_view name) {
  for (const auto& p : patterns)
    if (pattern_matches(p, name)) return true;
  return false;
}

std::string_view trim_space(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  // Both ends are inclusive, hence the + 1: in "  ab " b is 2 and the last position is 3, so 2
  // characters are taken.
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The tool's input schema as MCP clients take it: an object schema without "$schema".
json::Value mcp_input_schema(const json::Value& schema) {
  const json::Value* type = schema.is_object() ? schema.find("type") : nullptr;
  // A missing schema, or one of another type, is replaced by an object schema without properties,
  // so the client still gets a shape it can use.
  if (!type || *type != json::Value("object"))
    return obj({{"properties", json::Value::object()}, {"type", json::Value("object")}});
  // The descriptor's schema is const, so a copy is changed; the key is erased at the top level
  // alone.
  json::Value out = schema;
  out.as_object().erase("$schema");
  return out;
}

// The map is ordered by MCP name, so the list comes out in the same order for the same tools.
json::Value tools_list(const std::map<std::string, host::ToolDescriptor>& tools) {
  json::Value::Array out;
  out.reserve(tools.size());
  for (const auto& [mcp_name, d] : tools) {
    // The trim matters when the description is empty: " Read-only." becomes "Read-only.".
    const std::string description{trim_space(d.description + " " + std::string(risk_sentence(d.risk)))};
    // A tool of risk `modify` has both destructiveHint and readOnlyHint false; `financial` sets
    // the first and `read` the second.
    out.push_back(obj({{"annotations", obj({{"destructiveHint", json::Value(d.risk == host::ToolRisk::financial)},
                                            {"idempotentHint", json::Value(d.idempotent)},
                                            {"openWorldHint", json::Value(false)},
                                            {"readOnlyHint", json::Value(d.risk == host::ToolRisk::read)},
                                            {"title", json::Value(d.title)}})},
                       {"description", json::Value(description)},
                       {"inputSchema", mcp_input_schema(d.input_schema)},
                       {"name", json::Value(mcp_name)},
                       {"title", json::Value(d.title)}}));
  }
  return json::Value(std::move(out));
}

// Used both for initialize and for the MCP-Protocol-Version header. A version added here is also
// taken as one without batches, since version_without_batches lets through just the last of these.
constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26"};

bool is_supported_protocol_version(std::string_view v) {
  for (auto known : kProtocolVersions)
    if (v == known) return true;
  return false;
}

// Despite the name, space and tab pass as well; other control bytes and everything from 0x7f up
// are refused.
bool header_is_visible_ascii(std::string_view v) {
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return false;
  return true;
}

}  // namespace

// ---- principals and stored clients ---------------------------------------------------

std::expected<std::string, std::string> McpPrincipals::mint(core::Origin origin) {
  auto token = core::random_token("tsk_");
  if (!token) return std::unexpected(token.error());
  // Recorded before it is returned, so the token resolves as soon as the caller has it.
  insert(*token, std::move(origin));
  return token;
}

// Removes every token minted for the session. agent() is null for an origin that is not an
// agent's, and those tokens stay.
void McpPrincipals::revoke_session(const core::SessionId& session) {
  std::lock_guard lock(mutex_);
  std::erase_if(tokens_, [&](const auto& entry) {
    const auto* agent = entry.second.agent();
    return agent && agent->session_id == session;
  });
}

// A token that is already in the table takes the new origin.
void McpPrincipals::insert(std::string token, core::Origin origin) {
  std::lock_guard lock(mutex_);
  tokens_.insert_or_assign(std::move(token), std::move(origin));
}

// An unknown token is ignored, so erasing twice does no harm.
void McpPrincipals::erase(std::string_view token) {
  std::lock_guard lock(mutex_);
  if (auto it = tokens_.find(token); it != tokens_.end()) tokens_.erase(it);
}

std::optional<core::Origin> McpPrincipals::lookup(std::string_view token) const {
  std::lock_guard lock(mutex_);
  auto it = tokens_.find(token);
  if (it == tokens_.end()) return std::nullopt;
  // Returned as a copy, because a reference into the table could dangle once the lock is released
  // and another thread erases the entry.
  return it->second;
}

// Gives 64 lowercase hex characters, two per byte, with 0x0a written as "0a". Stored token hashes
// are compared with this text, so another case or format would stop the existing tokens from
// matching.
std::string sha256_hex(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  std::string out;
  out.reserve(64);
  for (auto b : digest) out += fmt::format("{:02x}", b);
  return out;
}

// ---- the MCP service ----------------------------------------------------------------

McpServer::McpServer(std::shared_ptr<host::Invoker> invoker, std::shared_ptr<const host::ToolRegistry> registry,
                     std::shared_ptr<McpCallObserver> observer, std::string version)
    : invoker_(std::move(invoker)),
      registry_(std::move(registry)),
      observer_(std::move(observer)),
      version_(std::move(version)) {}

// Worked out anew for each listing and each call, so a policy change applies from the next
// message. Names are matched in the registry's form, while the result is keyed by the MCP name
// that clients send.
std::map<std::string, host::ToolDescriptor> McpServer::visible_tools(const core::Origin& origin) const {
  auto policy = invoker_->origin_policy(origin);
  std::map<std::string, host::ToolDescriptor> out;
  // User-only and hidden tools are never offered; listings come in name order, so of two
  // names that map to one MCP name the later one stays.
  for (auto& d : registry_->descriptors(true, std::nullopt, false)) {
    // Blocked patterns are tested first and win over allowed ones.
    if (any_matches(policy.blocked, d.name)) continue;
    // No allowed list means no restriction; a list that is present but empty hides every tool.
    if (policy.allowed && !any_matches(*policy.allowed, d.name)) continue;
    if (policy.mode == host::SessionMode::read_only && d.risk != host::ToolRisk::read) continue;
    if (d.user_only) continue;
    // Copied out first, so that the descriptor moved into the map still has its own mcp_name.
    std::string mcp_name = d.mcp_name;
    out.insert_or_assign(std::move(mcp_name), std::move(d));
  }
  return out;
}

// An empty result means "send no reply". It is a coroutine because tools/call waits for the
// invoker; the other methods answer without waiting.
awaitable<std::optional<json::ValueText>> McpServer::handle(json::Value message, core::Origin origin) const {
  std::string method;
  // A method that is not a string leaves the name empty and, with an id, ends at the
  // unknown-method answer.
  if (const auto* m = message.find("method"); m && m->is_string()) method = m->as_string();
  const auto* id_member = message.find("id");
  // Notifications and the client's answers to our requests get no reply.
  if (!id_member) co_return std::nullopt;
  if (!message.find("method")) {
    // An id without a method is either a client's response, which is dropped, or a malformed
    // request, which gets an error.
    if (message.find("result") || message.find("error")) co_return std::nullopt;
    co_return failure(*id_member, -32600, "not a JSON-RPC request: no method");
  }
  json::Value id = *id_member;
  json::Value params;
  if (const auto* p = message.find("params")) params = *p;

  if (method == "ping") co_return success(std::move(id), json::Value::object());
  if (method == "initialize") {
    // A version we speak is echoed back; for a missing or unknown one, such as "1.0", the answer
    // offers this default and the client decides whether to go on.
    std::string version = "2025-06-18";
    if (params.is_object())
      if (const auto* v = params.find("protocolVersion"); v && v->is_string())
        if (is_supported_protocol_version(v->as_string())) version = v->as_string();
    co_return success(
        std::move(id),
        obj({{"capabilities", obj({{"tools", obj({{"listChanged", json::Value(false)}})}})},
             {"instructions", json::Value(kInstructions)},
             {"protocolVersion", json::Value(version)},
             {"serverInfo", obj({{"name", json::Value("corvane")},
                                 {"title", json::Value("Corvane")},
                                 {"version", json::Value(version_)}})}}));
  }
  if (method == "tools/list")
    co_return success(std::move(id), obj({{"tools", tools_list(visible_tools(origin))}}));
  if (method == "tools/call") {
    const json::Value* name = params.is_object() ? params.find("name") : nullptr;
    if (!name || !name->is_string()) co_return failure(std::move(id), -32602, "tools/call needs a name");
    // The same filter as tools/list, so a tool the policy hides cannot be called by guessing its
    // name; the answer is the same as for one that does not exist.
    auto visible = visible_tools(origin);
    auto it = visible.find(name->as_string());
    if (it == visible.end()) co_return failure(std::move(id), -32602, "no tool " + name->as_string());
    // A reference into `visible`, which lives in the coroutine's frame and so is still there after
    // the wait, when call_finished needs the name and the risk.
    const auto& tool = it->second;
    // Left-out arguments become an empty object; given ones pass on as they are, whatever their
    // type.
    json::Value arguments = json::Value::object();
    if (const auto* a = params.find("arguments")) arguments = *a;
    auto call_id = core::new_call_id();
    // Told before the arguments are moved into the call. The shared call_id lets the observer pair
    // this with call_finished.
    if (observer_) observer_->call_started(origin, call_id, tool.name, tool.risk, arguments);
    host::ToolCall call;
    call.name = tool.name;
    call.call_id = call_id;
    call.origin = origin;
    call.input = std::move(arguments);
    auto result = co_await invoker_->invoke(std::move(call));
    if (observer_) observer_->call_finished(origin, call_id, tool.name, tool.risk, result);
    co_return written(RpcAnswer{std::move(id), "2.0", mcp_tool_result(result)});
  }
  co_return failure(std::move(id), -32601, "unknown method " + method);
}

// Turns the invoker's result into the text, the error flag and the optional structured output that
// MCP clients read.
json::ValueText mcp_tool_result(const host::CallResult& r) {
  std::string text;
  bool is_error = false;
  std::optional<json::ValueText> structured;
  switch (r.status) {
    case host::ToolCallStatus::ok:
    case host::ToolCallStatus::running:
      text = r.output.is_null() ? std::string("ok") : r.output.text();
      // structuredContent has to be an object in MCP, so arrays, strings and numbers go out as
      // text alone.
      if (r.output.is_object()) structured = r.output;
      break;
    case host::ToolCallStatus::error:
    case host::ToolCallStatus::denied:
      // The text reads "code: message", or "refused" when the result came without an error.
      is_error = true;
      text = r.error ? fmt::format("{}: {}", host::tool_error_code_name(r.error->code), r.error->message)
                     : std::string("refused");
      break;
    // Not flagged as an error: the draft was made, and a model that saw a failure might send the
    // call again. The tool's own message comes first, if it gave one.
    case host::ToolCallStatus::pending_approval: {
      const auto* m = r.output.is_object() ? r.output.find("message") : nullptr;
      text = m && m->is_string() ? m->as_string() : std::string("Drafted, not sent.");
      text += fmt::format(
          " The user approves or rejects it in Corvane (approval {}). Tell the user it waits for them until then, "
          "and do not retry.",
          r.approval ? r.approval->approval_id : std::string());
      break;
    }
  }
  ToolCallAnswer out;
  out.content.push_back(ContentText{std::move(text), "text"});
  out.is_error = is_error;
  out.structured_content = std::move(structured);
  return written(out);
}

// ---- HTTP -------------------------------------------------------------------------

HttpResponse method_not_allowed() {
  auto res = server::error_response(http::status::method_not_allowed, "POST JSON-RPC to /mcp");
  // HTTP requires a 405 answer to name the allowed methods.
  res.set(http::field::allow, "POST");
  return res;
}

// Needs just the method and the headers, so it does not touch the body. The checks run from the
// cheapest to the token look-up, which may wait, and the protocol version comes last, so a caller
// without a valid token learns nothing about versions.
awaitable<std::expected<core::Origin, HttpResponse>> authorize_mcp(const McpEndpoint& endpoint,
                                                                   const HttpRequest& head) {
  auto plain = [](http::status s, std::string_view error) { return server::error_response(s, error); };
  if (head.method() != http::verb::post) co_return std::unexpected(method_not_allowed());
  // Browsers add an Origin header to cross-site POSTs, so its mere presence is refused, whatever
  // its value.
  if (head.find(http::field::origin) != head.end())
    co_return std::unexpected(plain(http::status::forbidden, "not from a browser"));

  // A missing header, a malformed one and an unknown token get the same answer, with the challenge
  // that HTTP asks of a 401.
  auto unauthorized = [&] {
    auto res = plain(http::status::unauthorized, "unauthorized");
    res.set(http::field::www_authenticate, "Bearer");
    return std::unexpected(std::move(res));
  };
  auto header = head.find(http::field::authorization);
  if (header == head.end()) co_return unauthorized();
  std::string_view value = header->value();
  if (!header_is_visible_ascii(value) || value.size() <= 6 || !value.starts_with("Bearer ")) co_return unauthorized();
  // Seven is the length of "Bearer ": "Bearer tsk_ab" leaves "tsk_ab".
  std::string token(value.substr(7));
  std::optional<core::Origin> origin;
  // The table in memory is asked first; the user's clients are asked only when it does not know
  // the token.
  if (endpoint.principals) origin = endpoint.principals->lookup(token);
  if (!origin && endpoint.clients) {
    auto auth = co_await endpoint.clients->authenticate_token(token);
    if (auth) {
      origin = auth->origin;
      // Set on each authenticated request and before the message is handled, since visible_tools
      // reads the policy back from the invoker. A policy the user changed takes effect this way.
      if (endpoint.invoker) endpoint.invoker->set_origin_policy(auth->origin, auth->policy);
      // The invoker creates an origin's table of pending approvals on its first draft.
    }
  }
  if (!origin) co_return unauthorized();

  // After initialize a client names the protocol version it speaks; one we do not speak
  // is refused rather than answered in another.
  if (auto version = head.find("MCP-Protocol-Version"); version != head.end()) {
    // The id is null because the body has not been parsed yet.
    if (!is_supported_protocol_version(version->value()))
      co_return std::unexpected(server::json_response(
          http::status::bad_request, failure(json::Value(nullptr), -32600,
                                             "unsupported MCP-Protocol-Version " + std::string(version->value()))));
  }
  co_return std::move(*origin);
}

namespace {

// The 202 with an empty body for a POST that had nothing to answer, such as a lone notification.
HttpResponse accepted(const HttpRequest& request) {
  HttpResponse res{http::status::accepted, request.version()};
  res.prepare_payload();
  return res;
}

// An HTTP 400 that carries a JSON-RPC error as well, with a null id because no single request can
// be named.
HttpResponse refused_body(int code, std::string message) {
  return server::json_response(http::status::bad_request, failure(json::Value(nullptr), code, std::move(message)));
}

// Batches are part of MCP 2025-03-26 only. A request without MCP-Protocol-Version is
// taken as 2025-03-26, as the transport says a server should (authorize_mcp has already
// refused the versions we do not speak).
std::optional<std::string> version_without_batches(const HttpRequest& request) {
  auto version = request.find("MCP-Protocol-Version");
  if (version == request.end() || version->value() == "2025-03-26") return std::nullopt;
  return std::string(version->value());
}

// Each element in order, one after the other; the answers of those that have one.
awaitable<HttpResponse> answer_batch(const McpEndpoint& endpoint, const core::Origin& origin,
                                     const HttpRequest& request, json::Value::Array messages) {
  // The result is empty when batches are allowed; otherwise it is the version to name in the
  // refusal, and no element is run.
  if (auto version = version_without_batches(request))
    co_return refused_body(-32600, "MCP " + *version + " has no batches: send one JSON-RPC object");
  if (messages.empty()) co_return refused_body(-32600, "empty batch");
  std::vector<json::ValueText> answers;
  for (auto& message : messages) {
    // One bad element gets its own error and the rest still run.
    if (!message.is_object()) {
      answers.push_back(failure(json::Value(nullptr), -32600, "not a JSON-RPC object"));
      continue;
    }
    // Awaited inside the loop, so a later message sees the effects of an earlier one.
    // Notifications add nothing, so there may be fewer answers than messages.
    if (auto answer = co_await endpoint.server->handle(std::move(message), origin)) answers.push_back(std::move(*answer));
  }
  // A batch of notifications alone gets the 202 and not an empty array.
  if (answers.empty()) co_return accepted(request);
  co_return server::json_text_response(http::status::ok, json::to_text(answers));
}

}  // namespace

awaitable<HttpResponse> answer_mcp(const McpEndpoint& endpoint, core::Origin origin, const HttpRequest& request) {
  // Checked before parsing, so an oversized body costs no parse.
  if (request.body().size() > kMaxBodyBytes)
    co_return server::error_response(http::status::payload_too_large, "body too large");
  auto message = json::parse(request.body());
  if (message && message->is_array())
    co_return co_await answer_batch(endpoint, origin, request, std::move(message->as_array()));
  // Text that does not parse and a bare string or number both end here.
  if (!message || !message->is_object()) co_return refused_body(-32700, "one JSON-RPC object");
  auto answer = co_await endpoint.server->handle(std::move(*message), std::move(origin));
  if (!answer) co_return accepted(request);
  co_return server::json_text_response(http::status::ok, answer->text());
}

// The request is taken by value, so it lives in this coroutine's frame while the two steps refer
// to it; the endpoint is a reference and must outlive the answer.
awaitable<HttpResponse> handle_mcp(const McpEndpoint& endpoint, HttpRequest request) {
  auto origin = co_await authorize_mcp(endpoint, request);
  if (!origin) co_return std::move(origin.error());
  co_return co_await answer_mcp(endpoint, std::move(*origin), request);
}

}  // namespace corvane::runtime::mcp
