#pragma once
// Which gateway and directory addresses the program may connect to at all.
// Pure functions, safe from any thread.
#include <optional>
#include <string_view>

namespace corvane::rithmic {

// The host of a URL: the text after "://" up to "/", "?" or "#"; inside "[ ]" for an
// IPv6 literal ("[::1]:80" gives "::1"), else up to the port's ":". None without "://"
// or with an empty host.
std::optional<std::string_view> url_host(std::string_view url);

// TLS everywhere, plain WebSocket only to this machine: true for "wss://" (whatever
// follows), and for "ws://" whose host is exactly localhost, 127.0.0.1 or ::1.
// Case-sensitive: "WSS://" is refused.
bool is_allowed_gateway_url(std::string_view url);

}  // namespace corvane::rithmic
