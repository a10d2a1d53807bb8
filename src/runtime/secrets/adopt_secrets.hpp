#pragma once
// The receiving end of a hand-over of secrets between builds: offers
// {"key","value"} arrive one JSON line each on the input, each is written to
// this build's store and read back, and one answer {"key","kept"[,"why"]}
// per offer goes to the output, flushed, in the order of the offers.
// Answers carry keys and reasons only, never a value. Blocking.
#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "runtime/secrets/secret_store.hpp"

namespace corvane::runtime::secrets {

struct Offer {
  std::string key;
  std::string value;
};

struct Ack {
  std::string key;
  bool kept = false;
  std::optional<std::string> why;
  friend bool operator==(const Ack&, const Ack&) = default;
};

// Keeps one offered secret where new secrets go, reading it back.
Ack adopt_one(const SecretStore& store, const Offer& offer);

// The answer to one input line (without its line end): an Offer or not.
Ack answer_line(const SecretStore& store, std::string_view line);

// Reads `in_fd` to its end, answering each non-blank line on `out_fd`.
// Fails with the error of a failed read or write.
std::expected<void, std::error_code> adopt_secrets(const SecretStore& store, int in_fd = 0, int out_fd = 1);

}  // namespace corvane::runtime::secrets

#include "core/json/declare.hpp"

namespace corvane::runtime::secrets {

const core::json::Record& json_decl(core::json::Tag<Offer>);
const core::json::Record& json_decl(core::json::Tag<Ack>);

}  // namespace corvane::runtime::secrets
