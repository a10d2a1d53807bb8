/*
 * Settles which cloud address a run uses, if any. The environment's value takes the place of the
 * built-in one, is trimmed, and must then pass the prefix check.
 */
#include "runtime/cloud/base_url.hpp"

#include <algorithm>
#include <array>

#include "core/unicode_space.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/utf8.hpp"

#ifndef CORVANE_CLOUD_DEFAULT_URL
#define CORVANE_CLOUD_DEFAULT_URL ""
#endif

namespace corvane::runtime::cloud {

std::string_view built_in_cloud_url() { return CORVANE_CLOUD_DEFAULT_URL; }

bool is_outside_service_url(std::string_view url) {
  // The closing colon refuses a longer host name that merely begins with "localhost".
  static constexpr std::array<std::string_view, 4> kAccepted{"https://", "http://127.0.0.1:", "http://localhost:",
                                                             "http://[::1]:"};
  return std::ranges::any_of(kAccepted, [url](std::string_view prefix) { return url.starts_with(prefix); });
}

std::optional<std::string> cloud_base_url(const EnvLookup& env) {
  std::string raw(built_in_cloud_url());
  // A blank value still replaces the default and so turns accounts off; one that is not valid
  // UTF-8 leaves the default standing.
  if (auto set = env(kCloudUrlVariable); set && is_valid_utf8(*set)) raw = std::move(*set);
  std::string_view text = core::trim_unicode_space(raw);
  while (text.ends_with('/')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  if (is_outside_service_url(text)) return std::string(text);
  log("corvane_runtime::cloud")
      ->warn("{} is not an https:// address (or http:// to this machine): accounts are off", kCloudUrlVariable);
  return std::nullopt;
}

}  // namespace corvane::runtime::cloud
