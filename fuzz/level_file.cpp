// Feeds arbitrary bytes to the level file readers: the table reader (CSV or JSON records)
// either refuses with a text or gives rows whose lines rise; the JSON list scan gives
// spans inside the text, in order, never more than its limit; the preview of the same
// text never fails and guesses one column per header name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "intel/history/file/level_preview.hpp"
#include "intel/history/file/level_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace history = corvane::intel::history;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto table = history::read_level_table(text)) {
    if (table->columns.empty() && table->format != "csv") std::abort();
    std::uint64_t last = 0;
    for (const auto& row : table->rows) {
      if (row.line <= last) std::abort();
      last = row.line;
    }
  } else if (table.error().empty()) {
    std::abort();
  }

  for (const std::size_t limit : {std::size_t{0}, std::size_t{3}}) {
    const auto scan = history::scan_json_list(text, limit);
    if (limit != 0 && scan.spans.size() > limit) std::abort();
    std::size_t end = 0;
    for (const auto& [at, len] : scan.spans) {
      if (at < end || len == 0 || at + len > text.size()) std::abort();
      end = at + len;
    }
  }

  const auto preview = history::preview_level_text(text, size % 2 == 0);
  if (preview.columns.size() != preview.header.size()) std::abort();
  if (preview.rows.size() > history::kPreviewRows) std::abort();
  return 0;
}
