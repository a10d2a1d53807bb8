/*
 * Turns an error's kind into the status and the wording callers ask for, and builds the Answered
 * kind from a refused request's status and body.
 */
#include "runtime/cloud/cloud_error.hpp"

#include <fmt/format.h>

#include "runtime/cloud/cloud_records.hpp"

namespace corvane::runtime::cloud {

std::optional<std::uint16_t> CloudError::status() const {
  if (const auto* answered = std::get_if<Answered>(&kind)) return answered->status;
  return std::nullopt;
}

// The visitor has one overload per kind and no catch-all, so a kind added to the variant will not
// compile until it has words here.
std::string CloudError::text() const {
  struct Words {
    std::string operator()(const NotSignedIn&) const { return "not signed in"; }
    std::string operator()(const SessionEnded&) const { return "Corvane Cloud ended the session: sign in again"; }
    std::string operator()(const Unreachable& e) const {
      return fmt::format("Corvane Cloud can\u2019t be reached ({})", e.why);
    }
    std::string operator()(const Answered& e) const {
      if (!e.message) return fmt::format("Corvane Cloud answered {}", e.status);
      return fmt::format("Corvane Cloud answered {} ({})", e.status, *e.message);
    }
    std::string operator()(const BadAnswer& e) const {
      return fmt::format("Corvane Cloud\u2019s answer could not be read: {}", e.why);
    }
  };
  return std::visit(Words{}, kind);
}

CloudError cloud_error_body(unsigned status, std::string_view body) {
  CloudError::Answered answered{static_cast<std::uint16_t>(status), std::nullopt};
  // A body that does not read leaves the message empty, and the status alone is reported: 404 with
  // {"error":"gone"} becomes "Corvane Cloud answered 404 (gone)", with an HTML page just "Corvane
  // Cloud answered 404".
  if (auto read = read_answer<ErrorBody>(body)) answered.message = std::move(read->error);
  return CloudError{std::move(answered)};
}

}  // namespace corvane::runtime::cloud
