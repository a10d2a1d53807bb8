#include "rithmic/gateway_url.hpp"

namespace corvane::rithmic {

std::optional<std::string_view> url_host(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(scheme_end + 3);
  // With no path, query or fragment the search gives npos, and substr then keeps the whole rest.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view host;
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    host = close == std::string_view::npos ? rest.substr(1) : rest.substr(1, close - 1);
  } else {
    host = rest.substr(0, rest.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return host;
}

bool is_allowed_gateway_url(std::string_view url) {
  if (url.starts_with("wss://")) return true;
  if (!url.starts_with("ws://")) return false;
  const auto host = url_host(url);
  return host && (*host == "localhost" || *host == "127.0.0.1" || *host == "::1");
}

}  // namespace corvane::rithmic
