#pragma once
// The preview of a level file's head (at most 1 MiB after decompression, 20 rows, 20
// JSON records): its format, header, first rows, a guess at each column, the first JSON
// record for display. It never refuses a file for its size or its content, only for
// what cannot be read at all.
//
// Threading: plain functions; `preview_level_file` blocks on the file: call it on the
// blocking pool.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "intel/history/io/file_records.hpp"

namespace corvane::intel::history {

inline constexpr std::size_t kPreviewHead = 1024 * 1024;
inline constexpr std::size_t kPreviewRows = 20;
inline constexpr std::size_t kDisplayChars = 120;

// The text as it stands when it has at most 120 characters, else its first 119 and "…".
std::string cut_display_text(std::string_view text);

// A copy for display: texts cut, lists cut to three items and "… {n} more".
core::json::Value json_display_value(const core::json::Value& value);

// One guess per header name, from the non-blank cells of each column in the rows.
std::vector<io::ColumnGuess> build_column_guesses(const std::vector<std::string>& header,
                                                  const std::vector<std::vector<std::string>>& rows);

// The preview of the file at a resolved path, `adapters` left empty.
std::expected<io::PreviewFileOutput, std::string> preview_level_file(const std::filesystem::path& path,
                                                                     std::size_t head = kPreviewHead);

// The preview of a head already read (`complete`: the whole file).
io::PreviewFileOutput preview_level_text(std::string_view text, bool complete);

}  // namespace corvane::intel::history
