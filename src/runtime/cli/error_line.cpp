/*
 * Scrubs a message, then sends it and its line end to standard error in one call.
 */
#include "runtime/cli/error_line.hpp"

#include <cstdio>
#include <string>

#include "runtime/redaction.hpp"

namespace corvane::runtime::cli {

void write_error_line(std::string_view line) {
  std::string text(scrub_redacted(line).view());
  text.push_back('\n');
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace corvane::runtime::cli
