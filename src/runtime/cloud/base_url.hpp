#pragma once
// Where Corvane Cloud is for this run: CORVANE_CLOUD_URL, else the build's default
// address (empty unless the build names one). Without an address the runtime has no
// accounts. Safe from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "runtime/env.hpp"

namespace corvane::runtime::cloud {

inline constexpr std::string_view kCloudUrlVariable = "CORVANE_CLOUD_URL";

// The address the build names (CORVANE_CLOUD_DEFAULT_URL at configure time); empty by
// default, so a plain build reaches no outside address.
std::string_view built_in_cloud_url();

// Whether an outside service may be reached at `url`: it begins, byte for byte, with
// "https://", or "http://" to 127.0.0.1, localhost or [::1] followed by ":" (a port).
bool is_outside_service_url(std::string_view url);

// The cloud base URL, or none (accounts off). The text is trimmed of Unicode white space
// and of every trailing "/"; nothing left is off without a word. It must begin, byte for
// byte, with "https://", or "http://" to 127.0.0.1, localhost or [::1] followed by ":"
// (a port): anything else is off, with a warning naming the variable.
std::optional<std::string> cloud_base_url(const EnvLookup& env = process_env());

}  // namespace corvane::runtime::cloud
