#pragma once
// The small texts of the cloud's addresses and of a browser sign-in: percent-encoding,
// the random values, the code challenge and the sign-in page's address. Pure functions
// (random_url_token reads the OS's randomness), safe from any thread.
#include <expected>
#include <string>
#include <string_view>

namespace corvane::runtime::cloud {

// Every UTF-8 byte but A-Z, a-z, 0-9 and "-", ".", "_", "~" as "%" and two upper-case
// hex digits.
std::string percent_encode(std::string_view text);

// 32 fresh random bytes in base64url: 43 characters. "unexpected situation" when the
// random source fails.
std::expected<std::string, std::string> random_url_token();

// The S256 challenge of a code verifier: base64url of its SHA-256, 43 characters.
std::string code_challenge(std::string_view verifier);

// The service's browser sign-in page: base + "/auth/desktop/start?redirect_uri=…&state=…
// &code_challenge=…", each value percent-encoded.
std::string sign_in_url(std::string_view base_url, std::string_view redirect_uri, std::string_view state,
                        std::string_view challenge);

}  // namespace corvane::runtime::cloud
