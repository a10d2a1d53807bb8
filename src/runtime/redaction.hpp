#pragma once
// The process-wide list of remembered secrets and the scrubbing of texts
// before they are shown or written anywhere. Safe from any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::runtime {

// Remembers `secret` (8 bytes or longer; shorter texts are ignored) so that
// scrub_redacted replaces it from now on.
void remember_secret(std::string_view secret);

// Adds `name`, trimmed of Unicode white space, to the private names (user names,
// emails); shorter than 3 characters once trimmed, or already known: ignored.
void remember_private_name(std::string_view name);
std::size_t private_name_count();

// A copy of `text` with every remembered secret replaced by "[redacted]".
std::string scrub_redacted(std::string_view text);

// The same, for use where no lock may be taken (a crash report): returns
// false and leaves `out` alone when the list is being changed right now.
bool try_scrub_redacted(std::string_view text, std::string& out);

}  // namespace corvane::runtime
