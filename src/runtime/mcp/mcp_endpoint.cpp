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

json::Value failure(json::Value id, int code, std::string message) {
  return obj({{"error", obj({{"code", json::Value(code)}, {"message", json::Value(std::move(message))}})},
              {"id", std::move(id)},
              {"jsonrpc", json::Value("2.0")}});
}

std::string_view risk_sentence(host::ToolRisk risk) {
  switch (risk) {
    case host::ToolRisk::read: return "Read-only.";
    case host::ToolRisk::modify: return "Changes Corvane state; may require the user's approval.";
    case host::ToolRisk::financial:
      return "Financial: never executes directly. Creates a draft that the user must approve in Corvane.";
  }
  return "";
}

bool pattern_matches(std::string_view pattern, std::string_view name) {
  if (pattern == "*") return true;
  if (pattern.size() >= 2 && pattern.ends_with(".*"))
    return name.starts_with(pattern.substr(0, pattern.size() - 1));
  return pattern == name;
}

json::Value tools_list(const std::map<std::string, host::ToolDescriptor>& tools) {
  json::Value::Array out;
  out.reserve(tools.size());
  for (const auto& [mcp_name, d] : tools) {
    std::string description = d.description;
    if (!description.empty()) description += ' ';
    description += risk_sentence(d.risk);
    json::Value schema = d.input_schema.is_object() ? d.input_schema : obj({{"type", json::Value("object")}});
    out.push_back(obj({{"annotations", obj({{"readOnlyHint", json::Value(d.risk == host::ToolRisk::read)},
                                            {"title", json::Value(d.title)}})},
                       {"description", json::Value(std::move(description))},
                       {"inputSchema", std::move(schema)},
                       {"name", json::Value(mcp_name)},
                       {"title", json::Value(d.title)}}));
  }
  return json::Value(std::move(out));
}

bool header_is_visible_ascii(std::string_view v) {
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return false;
  return true;
}

}  // namespace

// ---- principals and stored clients ---------------------------------------------------

void McpPrincipals::insert(std::string token, core::Origin origin) {
  std::lock_guard lock(mutex_);
  tokens_.insert_or_assign(std::move(token), std::move(origin));
}

void McpPrincipals::erase(std::string_view token) {
  std::lock_guard lock(mutex_);
  if (auto it = tokens_.find(token); it != tokens_.end()) tokens_.erase(it);
}

std::optional<core::Origin> McpPrincipals::lookup(std::string_view token) const {
  std::lock_guard lock(mutex_);
  auto it = tokens_.find(token);
  if (it == tokens_.end()) return std::nullopt;
  return it->second;
}

std::string sha256_hex(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  std::string out;
  out.reserve(64);
  for (auto b : digest) out += fmt::format("{:02x}", b);
  return out;
}

StoreMcpClients::StoreMcpClients(store::Store store, async::BlockingPool& pool,
                                 std::shared_ptr<async::Clock> clock)
    : store_(std::move(store)), pool_(&pool), clock_(std::move(clock)) {}

awaitable<std::optional<ClientAuth>> StoreMcpClients::authenticate_token(std::string token) {
  struct Found {
    std::string client_id;
    std::string policy;
  };
  auto hash = sha256_hex(token);
  auto job = [store = store_, hash]() -> std::optional<Found> {
    auto conn = store.conn();
    if (!conn) {
      spdlog::warn("could not look up an MCP client: {}", conn.error().to_string());
      return std::nullopt;
    }
    auto stmt = (*conn)->prepare_cached(
        "SELECT client_id, policy FROM mcp_clients WHERE token_hash = ?1 AND revoked_at IS NULL");
    if (!stmt) {
      spdlog::warn("could not look up an MCP client: {}", stmt.error().to_string());
      return std::nullopt;
    }
    auto row = (*stmt)->query_row({std::string_view(hash)}, [](const store::Row& r) -> store::StoreResult<Found> {
      auto id = r.text(0);
      if (!id) return std::unexpected(std::move(id).error());
      auto policy = r.text(1);
      if (!policy) return std::unexpected(std::move(policy).error());
      return Found{std::move(*id), std::move(*policy)};
    });
    if (!row) {
      spdlog::warn("could not look up an MCP client: {}", row.error().to_string());
      return std::nullopt;
    }
    return std::move(*row);
  };
  auto found = co_await async::spawn_blocking(*pool_, std::move(job));
  if (!found) co_return std::nullopt;
  ClientAuth auth{core::Origin::external(found->client_id), {}, false};
  if (found->policy == "read_only") auth.policy.mode = host::SessionMode::read_only;
  auto now = clock_->now();
  std::lock_guard lock(mutex_);
  auto [it, inserted] = last_noted_.try_emplace(found->client_id, now);
  if (inserted || now - it->second >= std::chrono::minutes(1)) {
    it->second = now;
    auth.register_approvals = true;
  }
  co_return auth;
}

// ---- the MCP service ----------------------------------------------------------------

McpServer::McpServer(std::shared_ptr<host::Invoker> invoker, std::shared_ptr<const host::ToolRegistry> registry,
                     std::shared_ptr<McpCallObserver> observer, std::string version)
    : invoker_(std::move(invoker)),
      registry_(std::move(registry)),
      observer_(std::move(observer)),
      version_(std::move(version)) {}

std::map<std::string, host::ToolDescriptor> McpServer::visible_tools(const core::Origin& origin) const {
  auto policy = invoker_->origin_policy(origin);
  std::map<std::string, host::ToolDescriptor> out;
  for (auto& d : registry_->descriptors(true, std::nullopt, true)) {
    if (policy.mode == host::SessionMode::read_only && d.risk != host::ToolRisk::read) continue;
    if (policy.allowed) {
      bool any = false;
      for (const auto& p : *policy.allowed) any = any || pattern_matches(p, d.name);
      if (!any) continue;
    }
    std::string mcp_name = d.name;
    for (auto& c : mcp_name)
      if (c == '.') c = '_';
    out.emplace(std::move(mcp_name), std::move(d));
  }
  return out;
}

awaitable<std::optional<json::Value>> McpServer::handle(json::Value message, core::Origin origin) const {
  std::string method;
  if (const auto* m = message.find("method"); m && m->is_string()) method = m->as_string();
  const auto* id_member = message.find("id");
  if (!id_member) co_return std::nullopt;
  json::Value id = *id_member;
  json::Value params;
  if (const auto* p = message.find("params")) params = *p;

  if (method == "ping") co_return success(std::move(id), json::Value::object());
  if (method == "initialize") {
    std::string version = "2025-06-18";
    if (params.is_object())
      if (const auto* v = params.find("protocolVersion"); v && v->is_string())
        if (v->as_string() == "2025-11-25" || v->as_string() == "2025-06-18" || v->as_string() == "2025-03-26")
          version = v->as_string();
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
    auto visible = visible_tools(origin);
    auto it = visible.find(name->as_string());
    if (it == visible.end()) co_return failure(std::move(id), -32602, "no tool " + name->as_string());
    const auto& tool = it->second;
    json::Value arguments = json::Value::object();
    if (const auto* a = params.find("arguments")) arguments = *a;
    auto call_id = core::new_call_id();
    if (observer_) observer_->call_started(origin, call_id, tool.name, tool.risk, arguments);
    host::ToolCall call;
    call.name = tool.name;
    call.call_id = call_id;
    call.origin = origin;
    call.input = std::move(arguments);
    auto result = co_await invoker_->invoke(std::move(call));
    if (observer_) observer_->call_finished(origin, call_id, tool.name, tool.risk, result);
    co_return success(std::move(id), mcp_tool_result(result));
  }
  co_return failure(std::move(id), -32601, "unknown method " + method);
}

json::Value mcp_tool_result(const host::CallResult& r) {
  std::string text;
  bool is_error = false;
  std::optional<json::Value> structured;
  switch (r.status) {
    case host::ToolCallStatus::ok:
    case host::ToolCallStatus::running:
      text = r.output.is_null() ? std::string("ok") : json::to_text(r.output);
      if (r.output.is_object()) structured = r.output;
      break;
    case host::ToolCallStatus::error:
      is_error = true;
      text = r.error ? fmt::format("{}: {}", host::tool_error_code_name(r.error->code), r.error->message)
                     : std::string("error");
      break;
    case host::ToolCallStatus::denied:
      is_error = true;
      text = "refused";
      break;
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
  json::Object out{{"content", json::Value(json::Value::Array{
                                   obj({{"text", json::Value(std::move(text))}, {"type", json::Value("text")}})})},
                   {"isError", json::Value(is_error)}};
  if (structured) out.insert_or_assign("structuredContent", std::move(*structured));
  return json::Value(std::move(out));
}

// ---- HTTP -------------------------------------------------------------------------

awaitable<std::expected<core::Origin, HttpResponse>> authorize_mcp(const McpEndpoint& endpoint,
                                                                   const HttpRequest& head) {
  auto plain = [](http::status s, std::string_view error) { return server::error_response(s, error); };
  if (head.method() != http::verb::post)
    co_return std::unexpected(plain(http::status::method_not_allowed, "POST JSON-RPC to /mcp"));
  if (head.find(http::field::origin) != head.end())
    co_return std::unexpected(plain(http::status::forbidden, "not from a browser"));

  auto unauthorized = [&] {
    auto res = plain(http::status::unauthorized, "unauthorized");
    res.set(http::field::www_authenticate, "Bearer");
    return std::unexpected(std::move(res));
  };
  auto header = head.find(http::field::authorization);
  if (header == head.end()) co_return unauthorized();
  std::string_view value = header->value();
  if (!header_is_visible_ascii(value) || value.size() <= 6 || !value.starts_with("Bearer ")) co_return unauthorized();
  std::string token(value.substr(7));
  std::optional<core::Origin> origin;
  if (endpoint.principals) origin = endpoint.principals->lookup(token);
  if (!origin && endpoint.clients) {
    auto auth = co_await endpoint.clients->authenticate_token(token);
    if (auth) {
      origin = auth->origin;
      if (endpoint.invoker) endpoint.invoker->set_origin_policy(auth->origin, auth->policy);
      // The invoker creates an origin's table of pending approvals on its first draft.
    }
  }
  if (!origin) co_return unauthorized();
  co_return std::move(*origin);
}

awaitable<HttpResponse> answer_mcp(const McpEndpoint& endpoint, core::Origin origin, const HttpRequest& request) {
  if (request.body().size() > kMaxBodyBytes)
    co_return server::error_response(http::status::payload_too_large, "body too large");
  auto message = json::parse(request.body());
  if (!message || !message->is_object())
    co_return server::json_response(http::status::bad_request,
                                    obj({{"error", obj({{"code", json::Value(-32700)},
                                                        {"message", json::Value("one JSON-RPC object")}})},
                                         {"id", json::Value(nullptr)},
                                         {"jsonrpc", json::Value("2.0")}}));
  auto answer = co_await endpoint.server->handle(std::move(*message), std::move(origin));
  if (!answer) {
    HttpResponse res{http::status::accepted, request.version()};
    res.prepare_payload();
    co_return res;
  }
  co_return server::json_response(http::status::ok, *answer);
}

awaitable<HttpResponse> handle_mcp(const McpEndpoint& endpoint, HttpRequest request) {
  auto origin = co_await authorize_mcp(endpoint, request);
  if (!origin) co_return std::move(origin.error());
  co_return co_await answer_mcp(endpoint, std::move(*origin), request);
}

}  // namespace corvane::runtime::mcp
