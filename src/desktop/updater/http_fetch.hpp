#pragma once
// The updater's own small HTTP client: one GET on a connection of its own, the answer's
// body handed on chunk by chunk as it arrives (a package is never held twice), a limit
// on its length checked against Content-Length before the body and again while it
// streams, and redirects followed a few times without ever leaving https. https
// verifies the certificate chain against the system trust store and the host name;
// plain http is taken only for a loopback host.
// Failure texts never hold the URL. Threading: a coroutine on the caller's executor;
// nothing is shared between calls.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace corvane::desktop {

struct FetchOptions {
  std::string user_agent = "corvane-desktop";
  std::string accept;  // the Accept header, when not empty
  std::chrono::milliseconds connect_timeout{10'000};
  // The longest wait for the next bytes of the answer (the whole answer may take longer).
  std::chrono::milliseconds idle_timeout{30'000};
  std::uint64_t body_limit = std::uint64_t{1} << 20;
  int max_redirects = 5;
};

struct FetchHead {
  unsigned status = 0;
  std::string reason;                   // "Not Found"
  std::optional<std::uint64_t> length;  // Content-Length, when the answer names one
};

struct FetchFailure {
  enum class Kind : std::uint8_t { too_large, failed };
  Kind kind = Kind::failed;
  std::string text;
};

// Called once per chunk of a 2xx answer's body, with the answer's head.
using FetchChunk = std::function<void(std::span<const std::uint8_t> chunk, const FetchHead& head)>;

// GETs `url`, following redirects. A 2xx answer's body goes to `on_chunk`; any other
// final status answers its head without reading the body. Fails too_large when the body
// is, or says it is, longer than the options' limit.
boost::asio::awaitable<std::expected<FetchHead, FetchFailure>> fetch(boost::asio::any_io_executor ex,
                                                                     std::string url, FetchOptions options,
                                                                     FetchChunk on_chunk);

// Whether a request may go from `from` to `to` by a redirect: to https always, to plain
// http only from plain http and only to a loopback host.
bool redirect_allowed(std::string_view from, std::string_view to);

// Whether `url` is http://HOST[:PORT]... with a loopback host.
bool is_loopback_http(std::string_view url);

}  // namespace corvane::desktop
