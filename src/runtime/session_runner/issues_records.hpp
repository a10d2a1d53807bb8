#pragma once
// What the issue filer reads back from gh.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace corvane::runtime::session_runner {

// One open issue as `gh issue list --json number,title,url` prints it.
struct Listed {
  std::uint64_t number = 0;
  std::string title;
  std::string url;
  friend bool operator==(const Listed&, const Listed&) = default;
};
const core::json::Record& json_decl(core::json::Tag<Listed>);

// The printed list; an answer that does not read is a list with no issues.
std::vector<Listed> read_listed(std::string_view printed);
// The first line of gh's create output that begins with "https://".
std::optional<std::string> created_url(std::string_view printed);

}  // namespace corvane::runtime::session_runner
