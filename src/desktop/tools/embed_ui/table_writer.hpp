#pragma once
// Writes the C++ source of an interface-file table (see desktop/shell/interface_files.hpp):
// compressed bytes as arrays, the entries sorted by key, their hash slots, the script
// hashes in ascending order and the page hashes. Used by the build's host tools only.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::desktop::embed {

struct TableEntry {
  std::string key;
  std::string compressed;
  std::size_t original_size = 0;
};
struct PageHash {
  std::string key;
  std::string hash;
};

// `function` names the accessor defined in namespace corvane::desktop.
void write_table(std::ostream& out, const std::string& function, std::vector<TableEntry> entries,
                 std::vector<std::string> script_hashes, const std::vector<PageHash>& pages);

}  // namespace corvane::desktop::embed
