/*
 * Turns the Codex program's JSON answers into the provider's own values, and the provider's
 * settings, threads and turns into the command and JSON sent to it. `codex_config` settles program
 * and home, and `codex_command` builds the process from that, reading the `config.toml` for extra
 * environment names on the way. The answer readers use checked lookups, so a field that is missing
 * or of the wrong type becomes none, a default or a skipped element. `read_codex_config` yields
 * the kind of facts two others take: a provider name for `codex_account_label` and server names
 * for `codex_thread_params`. No state is kept between calls.
 */
#include "agent/codex/codex_reads.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "agent/provider/models.hpp"
#include "core/base64.hpp"
#include "core/text.hpp"

namespace corvane::agent {

namespace json = core::json;
using protocol::AgentEffort;
using protocol::AgentModel;

namespace {

// Null both for a missing key and for a value that is not an object, so callers can look into any
// answer without testing its kind first.
const json::Value* member(const json::Value& v, std::string_view key) {
  return v.is_object() ? v.find(key) : nullptr;
}

std::optional<std::string> text_member(const json::Value& v, std::string_view key) {
  const auto* m = member(v, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->as_string();
}

bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Narrower than `name_char` by the underscore and wider by "+", "-" and ".", so a suffix such as
// "-beta.1" stays part of a version while a space or a bracket ends it.
bool version_char(char c) { return (name_char(c) && c != '_') || c == '+' || c == '-' || c == '.'; }

}  // namespace

CodexConfig codex_config(const ProviderSettings& settings, std::filesystem::path workdir, std::string client_version,
                         EnvReader env) {
  CodexConfig c;
  c.program = resolve_command(env, settings, "CORVANE_CODEX_BIN", "codex");
  c.home = resolve_home(env, settings, "CORVANE_CODEX_HOME");
  c.args = settings.args;
  c.workdir = std::move(workdir);
  c.client_version = std::move(client_version);
  // Moved last: both resolve calls above still read `env`, and would find it emptied if it were
  // handed over earlier.
  c.env = std::move(env);
  return c;
}

std::vector<std::string> codex_env_key_names(std::string_view config_text) {
  std::vector<std::string> out;
  while (!config_text.empty()) {
    const auto nl = config_text.find('\n');
    std::string_view line = config_text.substr(0, nl);
    // Without a further newline the rest becomes empty, which ends the loop after the last line;
    // `substr(0, npos)` above has already taken that line whole.
    config_text = nl == std::string_view::npos ? std::string_view{} : config_text.substr(nl + 1);
    line = core::trim_unicode_whitespace(line);
    if (!line.starts_with("env_key")) continue;
    // 7 is the length of "env_key". What follows must start with "=", so a longer key such as
    // "env_key_hint" is passed over here, while `env_key = "MY_KEY"` leaves `"MY_KEY"` and, once
    // the quotes are stripped, MY_KEY.
    std::string_view rest = core::trim_unicode_whitespace(line.substr(7));
    if (!rest.starts_with('=')) continue;
    std::string_view name = core::trim_unicode_whitespace(rest.substr(1));
    while (!name.empty() && name.front() == '"') name.remove_prefix(1);
    while (!name.empty() && name.back() == '"') name.remove_suffix(1);
    // One character outside the allowed set drops the whole name; it is not cut down to its valid
    // part.
    if (name.empty() || !std::all_of(name.begin(), name.end(), name_char)) continue;
    out.emplace_back(name);
  }
  return out;
}

// The file is read again on every call, so a changed `config.toml` counts from the next command
// built. Without a configured home and without HOME there is no path to try, and the answer is
// empty.
std::vector<std::string> codex_env_keys(const CodexConfig& config) {
  std::filesystem::path file;
  if (config.home) {
    file = *config.home / "config.toml";
  } else {
    auto home = env_text(config.env, "HOME");
    if (!home) return {};
    file = std::filesystem::path(*home) / ".codex" / "config.toml";
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return codex_env_key_names(text.str());
}

async::ChildCommand codex_command(const CodexConfig& config) {
  async::ChildCommand cmd;
  cmd.program = config.program;
  cmd.args.push_back("app-server");
  cmd.args.insert(cmd.args.end(), config.args.begin(), config.args.end());
  cmd.cwd = config.workdir;
  // The names from `config.toml` are passed on so that the keys the user's model providers refer
  // to are not lost to the environment filter.
  cmd.env = agent_child_env(config.env, codex_env_keys(config));
  if (config.home) cmd.env.emplace_back("CODEX_HOME", config.home->string());
  cmd.in = async::ChildStream::pipe;
  cmd.out = async::ChildStream::pipe;
  cmd.err = async::ChildStream::none;
  return cmd;
}

std::optional<std::string> codex_server_version(const json::Value& answer) {
  if (const auto* info = member(answer, "serverInfo")) {
    if (auto v = text_member(*info, "version")) {
      auto trimmed = core::trim_unicode_whitespace(*v);
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  auto agent = text_member(answer, "userAgent");
  if (!agent) return std::nullopt;
  // With "app/1.2.3 (x)" the text after the first slash is "1.2.3 (x)"; the scan stops at the
  // space and leaves "1.2.3". With "app/beta" the scan gives "beta", which the digit test rejects.
  const auto slash = agent->find('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*agent).substr(slash + 1);
  std::size_t end = 0;
  while (end < rest.size() && version_char(rest[end])) ++end;
  rest = rest.substr(0, end);
  if (rest.empty() || rest.front() < '0' || rest.front() > '9') return std::nullopt;
  return std::string(rest);
}

std::optional<std::string> codex_account_label(const json::Value& answer,
                                               const std::optional<std::string>& provider_name) {
  if (!answer.is_object()) return std::nullopt;
  if (const auto* account = answer.find("account"); account != nullptr && account->is_object()) {
    const auto type = text_member(*account, "type");
    // A ChatGPT account without a readable plan still counts as signed in and is shown as "ChatGPT
    // · signed in".
    if (type == "chatgpt") return "ChatGPT \u00b7 " + text_member(*account, "planType").value_or("signed in");
    if (type == "apiKey") return "API key";
  }
  // Reached without an account object, and also with one of another type. Only an explicit `false`
  // counts as needing no OpenAI sign-in; a missing or non-boolean field gives none, which means
  // not signed in.
  if (const auto* needs = answer.find("requiresOpenaiAuth"); needs != nullptr && needs->is_bool() && !needs->as_bool())
    return "via " + provider_name.value_or("custom provider");
  return std::nullopt;
}

CodexConfigFacts read_codex_config(const json::Value& answer) {
  const json::Value* cfg = member(answer, "config");
  // An answer without "config" is read as the configuration itself, so both shapes are accepted.
  if (cfg == nullptr) cfg = &answer;
  CodexConfigFacts facts;
  if (!cfg->is_object()) return facts;
  if (const auto* servers = cfg->find("mcp_servers"); servers != nullptr && servers->is_object()) {
    std::vector<std::string> names;
    for (const auto& e : servers->as_object()) names.push_back(e.first);  // the object keeps its keys in byte order
    // An empty "mcp_servers" object gives an empty list, which differs from none: the first says
    // the user has no servers, the second that nothing was learnt.
    facts.mcp_servers = std::move(names);
  }
  const auto chosen = text_member(*cfg, "model_provider");
  const auto* providers = cfg->find("model_providers");
  if (chosen && providers != nullptr && providers->is_object()) {
    // The chosen provider's key is only used for the lookup; the name comes from its entry, and
    // stays none when that entry is missing or has no string "name".
    if (const auto* p = providers->find(*chosen); p != nullptr && p->is_object()) facts.provider_name = text_member(*p, "name");
  }
  return facts;
}

std::optional<std::pair<AgentModel, bool>> codex_model_entry(const json::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  const json::Value* id = entry.find("model");
  // "id" is tried only when "model" is absent; a "model" that is not a string rejects the entry.
  if (id == nullptr) id = entry.find("id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  AgentModel m;
  m.id = id->as_string();
  const auto label = text_member(entry, "displayName");
  m.label = label && !label->empty() ? *label : m.id;
  if (auto d = text_member(entry, "description"); d && !d->empty()) m.description = std::move(*d);
  if (const auto* efforts = entry.find("supportedReasoningEfforts"); efforts != nullptr && efforts->is_array()) {
    for (const auto& item : efforts->as_array()) {
      // An effort may be a plain string or an object with "reasoningEffort"; elements of neither
      // form are skipped and the model is kept.
      std::optional<std::string> level;
      if (item.is_string()) level = item.as_string();
      else level = text_member(item, "reasoningEffort");
      if (level) m.efforts.push_back(AgentEffort{*level, effort_label(*level)});
    }
  }
  // Taken as reported, without checking that it is among the efforts listed above.
  m.default_effort = text_member(entry, "defaultReasoningEffort");
  const auto* is_default = entry.find("isDefault");
  return std::pair{std::move(m), is_default != nullptr && is_default->is_bool() && is_default->as_bool()};
}

std::vector<AgentModel> read_model_list(const json::Value& answer) {
  const auto* data = member(answer, "data");
  if (data == nullptr || !data->is_array()) return {};
  std::vector<std::pair<AgentModel, bool>> read;
  for (const auto& e : data->as_array()) {
    if (const auto* hidden = member(e, "hidden"); hidden != nullptr && hidden->is_bool() && hidden->as_bool()) continue;
    if (auto m = codex_model_entry(e)) read.push_back(std::move(*m));
  }
  // Defaults move to the front and the order within both groups stays: a, b (default), c becomes
  // b, a, c. The flag has done its work after this and is dropped below.
  std::stable_partition(read.begin(), read.end(), [](const auto& m) { return m.second; });
  std::vector<AgentModel> out;
  out.reserve(read.size());
  for (auto& m : read) out.push_back(std::move(m.first));
  return out;
}

json::Value codex_thread_params(const CodexThreadSetup& setup) {
  json::Value corvane = json::Value::object();
  corvane["url"] = setup.mcp_url;
  corvane["http_headers"]["Authorization"] = "Bearer " + setup.mcp_token;
  corvane["default_tools_approval_mode"] = "approve";
  corvane["tool_timeout_sec"] = 120;
  json::Value config = json::Value::object();
  config["mcp_servers"]["corvane"] = std::move(corvane);
  for (const char* feature : {"shell_tool", "unified_exec", "view_image", "multi_agent", "apps", "plugins"})
    config[std::string("features.") + feature] = false;
  config["web_search"] = "disabled";
  config["shell_environment_policy.inherit"] = "core";
  // The user's servers are switched off by name, since the thread would otherwise keep them. A
  // user's server called "corvane" is skipped: its switch would name the very entry set above and
  // turn off the runtime's own server.
  for (const auto& name : setup.user_mcp_servers)
    if (name != "corvane") config["mcp_servers." + name + ".enabled"] = false;

  json::Value params = json::Value::object();
  params["cwd"] = setup.cwd;
  params["approvalPolicy"] = "never";
  params["sandbox"] = "read-only";
  params["developerInstructions"] = setup.instructions;
  params["config"] = std::move(config);
  if (setup.model) params["model"] = *setup.model;
  return params;
}

// Empty text gives no text item, so a turn may hold images alone; with neither text nor images the
// array is empty.
json::Value codex_turn_input(const TurnInput& input) {
  json::Value items = json::Value::array();
  if (!input.text.empty()) {
    json::Value text = json::Value::object();
    text["type"] = "text";
    text["text"] = input.text;
    text["text_elements"] = json::Value::array();
    items.push_back(std::move(text));
  }
  for (const auto& a : input.attachments) {
    if (a.content != AttachmentContent::image) continue;
    json::Value image = json::Value::object();
    image["type"] = "image";
    image["url"] = "data:" + a.mime_type + ";base64," + core::b64_encode(a.bytes ? std::string_view(*a.bytes) : "");
    items.push_back(std::move(image));
  }
  return items;
}

}  // namespace corvane::agent
