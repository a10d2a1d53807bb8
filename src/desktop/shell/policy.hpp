#pragma once
// The shell's content security policy and the form a served page carries: script-src
// extended by the script hashes and a fresh nonce; style-src never extended, so its
// 'unsafe-inline' stays in force. Pure, except make_nonce; safe from any thread.
#include <span>
#include <string>
#include <string_view>

namespace corvane::desktop {

inline constexpr std::string_view kSecurityPolicy =
    "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost ws://127.0.0.1:* http://127.0.0.1:*; "
    "img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'";

std::string page_policy(std::string_view policy, std::span<const std::string_view> hashes, std::string_view nonce);

// 16 random bytes (OpenSSL's generator), base64.
std::string make_nonce();

}  // namespace corvane::desktop
