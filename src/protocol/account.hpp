#pragma once
// Where the user's Corvane Cloud account stands on this machine, as `account.status` and
// `account.sign_out` answer it and the topic `account` carries it (each event the whole
// state), and the inputs and output of the account tools. The account module owns the
// state and its moves; these are plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/fwd.hpp"
#include "core/time.hpp"

namespace corvane::protocol {

namespace json = core::json;

enum class AccountPhase : std::uint8_t { off, loading, unreadable, signed_out, signed_in };
const json::Enum& json_decl(json::Tag<AccountPhase>);

struct AccountUser {
  std::string email;
  std::optional<std::string> name;
  friend bool operator==(const AccountUser&, const AccountUser&) = default;
};
const json::Record& json_decl(json::Tag<AccountUser>);

// `user` is set in `signed_in` only; `offline` keeps the rest as last known.
struct AccountState {
  AccountPhase phase = AccountPhase::off;
  std::optional<AccountUser> user;
  std::optional<core::Timestamp> verified_at;
  bool checking = false;
  bool offline = false;
  bool signing_in = false;
  std::optional<std::string> problem;
  friend bool operator==(const AccountState&, const AccountState&) = default;
};
const json::Record& json_decl(json::Tag<AccountState>);

struct AccountStatusInput {
  std::optional<bool> check;  // none: the state as last known
  friend bool operator==(const AccountStatusInput&, const AccountStatusInput&) = default;
};
const json::Record& json_decl(json::Tag<AccountStatusInput>);

// Take no parameters: `{}` (or `[]`) is their only value.
struct AccountSignInInput {
  friend bool operator==(const AccountSignInInput&, const AccountSignInInput&) = default;
};
const json::Record& json_decl(json::Tag<AccountSignInInput>);
struct AccountSignOutInput {
  friend bool operator==(const AccountSignOutInput&, const AccountSignOutInput&) = default;
};
const json::Record& json_decl(json::Tag<AccountSignOutInput>);

struct AccountSignInOutput {
  std::string url;
  friend bool operator==(const AccountSignInOutput&, const AccountSignInOutput&) = default;
};
const json::Record& json_decl(json::Tag<AccountSignInOutput>);

}  // namespace corvane::protocol
