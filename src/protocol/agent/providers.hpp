#pragma once
// The analyst's agent providers (the user's own Codex or Claude Code) as the provider
// tools list, sign in and install them: their state, models and reasoning efforts. A
// provider that is off lists without version, home, check time or models. Plain values,
// safe from any thread.
#include <optional>
#include <string>
#include <vector>

#include "core/health.hpp"
#include "core/json/fwd.hpp"
#include "core/time.hpp"

namespace corvane::protocol {

namespace json = core::json;

struct AgentEffort {
  std::string id;
  std::string label;
  friend bool operator==(const AgentEffort&, const AgentEffort&) = default;
};
const json::Record& json_decl(json::Tag<AgentEffort>);

struct AgentModel {
  std::string id;
  std::string label;
  std::optional<std::string> description;
  std::vector<AgentEffort> efforts;  // lowest first
  std::optional<std::string> default_effort;
  friend bool operator==(const AgentModel&, const AgentModel&) = default;
};
const json::Record& json_decl(json::Tag<AgentModel>);

// `version`, `config_home` and `checked_at` are left out when none.
struct AgentProviderInfo {
  std::string id;
  std::string name;
  bool enabled = false;
  core::HealthStatus status = core::HealthStatus::unknown;
  std::optional<std::string> message;
  std::vector<AgentModel> models;  // the default first
  std::optional<std::string> default_model;
  std::optional<std::string> version;
  std::optional<std::string> config_home;
  std::optional<core::Timestamp> checked_at;
  bool reads_pdfs = false;
  friend bool operator==(const AgentProviderInfo&, const AgentProviderInfo&) = default;
};
const json::Record& json_decl(json::Tag<AgentProviderInfo>);

struct AgentListProvidersInput {
  std::optional<bool> recheck;  // none: as last checked
  friend bool operator==(const AgentListProvidersInput&, const AgentListProvidersInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentListProvidersInput>);

struct AgentProvidersOutput {
  std::vector<AgentProviderInfo> providers;
  friend bool operator==(const AgentProvidersOutput&, const AgentProvidersOutput&) = default;
};
const json::Record& json_decl(json::Tag<AgentProvidersOutput>);

// Without `code`: starts a sign-in; with it: hands the running sign-in its code.
struct AgentSignInInput {
  std::string provider;
  std::optional<std::string> code;
  friend bool operator==(const AgentSignInInput&, const AgentSignInInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentSignInInput>);

struct AgentSignInPage {
  std::string url;
  bool opened = false;
  bool takes_code = false;
  friend bool operator==(const AgentSignInPage&, const AgentSignInPage&) = default;
};
const json::Record& json_decl(json::Tag<AgentSignInPage>);

struct AgentSignInOutput {
  std::string provider;
  std::optional<AgentSignInPage> page;  // none once a code was handed over
  friend bool operator==(const AgentSignInOutput&, const AgentSignInOutput&) = default;
};
const json::Record& json_decl(json::Tag<AgentSignInOutput>);

struct AgentInstallInput {
  std::string provider;
  friend bool operator==(const AgentInstallInput&, const AgentInstallInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentInstallInput>);

struct AgentInstallOutput {
  std::string provider;
  friend bool operator==(const AgentInstallOutput&, const AgentInstallOutput&) = default;
};
const json::Record& json_decl(json::Tag<AgentInstallOutput>);

}  // namespace corvane::protocol
