#pragma once
// Short lower-case words for the kind of an I/O failure ("permission denied",
// "entity not found", "invalid data", "unexpected end of file", "other error"), for
// messages that must name what went wrong without quoting paths or data.
#include <string>
#include <system_error>

namespace corvane::runtime {

std::string io_kind_text(std::error_code ec);

}  // namespace corvane::runtime
