#pragma once
// The one way the command line writes a message of its own on standard error: scrubbed
// of generated tokens and remembered secrets first, then a line end, then flushed.
// Safe from any thread.
#include <string_view>

namespace corvane::runtime::cli {

void write_error_line(std::string_view line);

}  // namespace corvane::runtime::cli
