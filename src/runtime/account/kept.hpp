#pragma once
// The kept Corvane Cloud session: the refresh token and the user as the cloud last
// confirmed them, one JSON text in the secret store under "account.session", so that a
// user who signed in stays signed in across runs. Plain values, safe from any thread.
#include <expected>
#include <string>
#include <string_view>

#include "core/time.hpp"
#include "runtime/cloud/cloud_records.hpp"

namespace corvane::runtime::account {

inline constexpr std::string_view kKeptSessionKey = "account.session";

struct Kept {
  std::string refresh_token;
  cloud::CloudUser user;
  core::Timestamp verified_at;  // when the cloud last confirmed this user
  friend bool operator==(const Kept&, const Kept&) = default;
};
const core::json::Record& json_decl(core::json::Tag<Kept>);

// One object (or its array of three), keys in any order, unknown keys skipped, all three
// required and none twice, then only white space; the reader's message otherwise.
std::expected<Kept, std::string> read_kept_text(std::string_view text);
// Compact, keys in declared order, a user without a name with "name": null; the writer's
// refusal otherwise.
std::expected<std::string, std::string> kept_text(const Kept& kept);

}  // namespace corvane::runtime::account
