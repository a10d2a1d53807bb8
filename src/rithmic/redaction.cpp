/*
 * Replaces a login's password and gateway address with fixed labels in a copy of the text.
 */
#include "rithmic/redaction.hpp"

#include "rithmic/gateway_url.hpp"

namespace corvane::rithmic {
namespace {

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // An empty pattern matches at every position, so the loop would never end.
  if (what.empty()) return;
  std::size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    pos += with.size();
  }
}

}  // namespace

std::string redact_gateway(std::string_view gateway_url, std::string_view text) {
  std::string out(text);
  // The URL goes first: replacing the host first would break it up and leave its other parts in
  // the text.
  replace_all(out, gateway_url, "[gateway]");
  if (const auto host = url_host(gateway_url)) replace_all(out, *host, "[gateway]");
  return out;
}

std::string redact_session_secrets(const RithmicCredentials& login, std::string_view text) {
  std::string out(text);
  replace_all(out, login.password, "[redacted]");
  return redact_gateway(login.gateway, out);
}

}  // namespace corvane::rithmic
