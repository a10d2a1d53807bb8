// JSON declarations of the provider listing.
#include "intel/io/provider_entry.hpp"

#include "core/json/declare.hpp"

namespace corvane::intel::io {

namespace json = core::json;

// Identity, entitlement and health travel together here. The first three fields repeat those of
// IntelProviderCapabilities below, descriptions included, so a change to one record usually
// belongs in the other as well.
const json::Record& json_decl(json::Tag<IntelProviderEntry>) {
  static const json::Record r =
      json::record<IntelProviderEntry>(
          "IntelProviderEntry",
          "One configured market-intelligence provider: who it is, what it offers and how it is doing.")
          .field("providerId", &IntelProviderEntry::provider_id, "Provider id (a spec's id, `acme`).")
          .field("displayName", &IntelProviderEntry::display_name, "Display name.")
          .field("capabilities", &IntelProviderEntry::capabilities, "What the user's entitlement covers.")
          .field("health", &IntelProviderEntry::health, "Current health.");
  return r;
}

// This record is declared with a name only, so its meaning is carried by the description of
// `providers`. Having no provider is an ordinary answer with an empty list, not an error.
const json::Record& json_decl(json::Tag<ListIntelProvidersOutput>) {
  static const json::Record r =
      json::record<ListIntelProvidersOutput>("ListIntelProvidersOutput")
          .field("providers", &ListIntelProvidersOutput::providers,
                 "Configured providers; empty when the user has connected none.");
  return r;
}

// The same entry without health. IntelModule::intel_capabilities() fills it by position and turns
// it into JSON, so the order of the struct's members matters there.
const json::Record& json_decl(json::Tag<IntelProviderCapabilities>) {
  static const json::Record r =
      json::record<IntelProviderCapabilities>("IntelProviderCapabilities",
                                              "What one connected market-intelligence provider offers.")
          .field("providerId", &IntelProviderCapabilities::provider_id, "Provider id (a spec's id, `acme`).")
          .field("displayName", &IntelProviderCapabilities::display_name, "Display name.")
          .field("capabilities", &IntelProviderCapabilities::capabilities, "What the user's entitlement covers.");
  return r;
}

}  // namespace corvane::intel::io
