#pragma once
// What `intel.list_providers` shows of one connected provider (who it is, what its
// entitlement covers, how it is doing), and the entry the runtime's capabilities record
// lists for it. Plain values with their JSON forms and schemas, safe from any thread.
#include <string>
#include <vector>

#include "core/capabilities.hpp"
#include "core/health.hpp"
#include "core/json/fwd.hpp"

namespace corvane::intel::io {

struct IntelProviderEntry {
  std::string provider_id;
  std::string display_name;
  core::IntelCapabilities capabilities;
  core::ProviderHealth health;
  friend bool operator==(const IntelProviderEntry&, const IntelProviderEntry&) = default;
};

// The output of `intel.list_providers`: empty when none is connected.
struct ListIntelProvidersOutput {
  std::vector<IntelProviderEntry> providers;
  friend bool operator==(const ListIntelProvidersOutput&, const ListIntelProvidersOutput&) = default;
};

// One connected provider in the `intel` list of the runtime's capabilities.
struct IntelProviderCapabilities {
  std::string provider_id;
  std::string display_name;
  core::IntelCapabilities capabilities;
  friend bool operator==(const IntelProviderCapabilities&, const IntelProviderCapabilities&) = default;
};

const core::json::Record& json_decl(core::json::Tag<IntelProviderEntry>);
const core::json::Record& json_decl(core::json::Tag<ListIntelProvidersOutput>);
const core::json::Record& json_decl(core::json::Tag<IntelProviderCapabilities>);

}  // namespace corvane::intel::io
