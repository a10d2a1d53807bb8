#pragma once
// The error of every Corvane Cloud operation. Callers match on the kind (and on the
// status of an answered refusal), never on the text; the texts are whole, for logs and
// for the callers' own words. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane::runtime::cloud {

struct CloudError {
  // No session to act for, or accounts are off: nothing was sent.
  struct NotSignedIn {
    friend bool operator==(const NotSignedIn&, const NotSignedIn&) = default;
  };
  // The service refused the refresh token (or a sign-in's code): sign in again.
  struct SessionEnded {
    friend bool operator==(const SessionEnded&, const SessionEnded&) = default;
  };
  // No answer: the transport's failure, never holding the request's address.
  struct Unreachable {
    std::string why;
    friend bool operator==(const Unreachable&, const Unreachable&) = default;
  };
  // A status outside 200 to 299, with the message of the service's error body if any.
  struct Answered {
    std::uint16_t status = 0;
    std::optional<std::string> message;
    friend bool operator==(const Answered&, const Answered&) = default;
  };
  // A success answer that does not read as its record: the reader's message.
  struct BadAnswer {
    std::string why;
    friend bool operator==(const BadAnswer&, const BadAnswer&) = default;
  };

  std::variant<NotSignedIn, SessionEnded, Unreachable, Answered, BadAnswer> kind;

  template <class K>
  bool is() const {
    return std::holds_alternative<K>(kind);
  }
  // The Answered status, or none for every other kind.
  std::optional<std::uint16_t> status() const;
  // "not signed in", "Corvane Cloud answered 404 (gone)", ...
  std::string text() const;

  friend bool operator==(const CloudError&, const CloudError&) = default;
};

// The Answered error of a refusal: its status, and the `error` text of the body when the
// body reads as the service's error object (one object, or its one-element array form,
// then only white space); otherwise no message.
CloudError cloud_error_body(unsigned status, std::string_view body);

}  // namespace corvane::runtime::cloud
