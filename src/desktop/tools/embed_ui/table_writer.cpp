#include "table_writer.hpp"

#include <algorithm>
#include <string_view>

#include "desktop/shell/interface_files.hpp"

namespace corvane::desktop::embed {

namespace {
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
}  // namespace

void write_table(std::ostream& out, const std::string& function, std::vector<TableEntry> entries,
                 std::vector<std::string> script_hashes, const std::vector<PageHash>& pages) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  std::sort(script_hashes.begin(), script_hashes.end());
  out << "// Made when the shell is built; do not edit.\n#include \"desktop/shell/interface_files.hpp\"\n\n"
         "namespace corvane::desktop {\nnamespace {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "const unsigned char d" << i << "[] = {";
    const auto& c = entries[i].compressed;
    for (std::size_t j = 0; j < c.size(); ++j) {
      if (j % 24 == 0) out << "\n";
      out << static_cast<unsigned>(static_cast<unsigned char>(c[j])) << ",";
    }
    if (c.empty()) out << "0";
    out << "};\n";
  }
  out << "constexpr EmbeddedFile files[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i)
    out << "    {" << quoted(entries[i].key) << ", d" << i << ", " << entries[i].compressed.size() << ", "
        << entries[i].original_size << "},\n";
  if (entries.empty()) out << "    {}\n";
  out << "};\n";
  std::vector<std::string_view> keys;
  for (const auto& e : entries) keys.push_back(e.key);
  const auto slots = file_slots(keys);
  out << "constexpr std::uint32_t slots[] = {";
  for (std::size_t i = 0; i < slots.size(); ++i) out << (i % 16 == 0 ? "\n" : "") << slots[i] << ",";
  out << "};\nconstexpr std::string_view scripts[] = {\n";
  for (const auto& h : script_hashes) out << "    " << quoted(h) << ",\n";
  if (script_hashes.empty()) out << "    {}\n";
  out << "};\nconstexpr EmbeddedPageHash pages[] = {\n";
  for (const auto& p : pages) out << "    {" << quoted(p.key) << ", " << quoted(p.hash) << "},\n";
  if (pages.empty()) out << "    {}\n";
  out << "};\n}  // namespace\n\nconst EmbeddedTable& " << function << "() {\n"
      << "  static constexpr EmbeddedTable table{std::span<const EmbeddedFile>(files, " << entries.size()
      << "), slots, std::span<const std::string_view>(scripts, " << script_hashes.size()
      << "), std::span<const EmbeddedPageHash>(pages, " << pages.size() << ")};\n  return table;\n}\n\n"
      << "}  // namespace corvane::desktop\n";
}

}  // namespace corvane::desktop::embed
