#pragma once
// JavaScript level adapters: a module exporting `records(text, file)` run by the script
// engine over a file's whole text, and the reading of what it returned (`time`,
// `instrument`, `level`, `value`, optionally `package`: lists of one length or single
// values for every record) into the values of the file.
//
// Threading: plain functions; `read_with_script` runs the engine on the calling thread
// for up to the time limit: call it on the blocking pool.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "intel/history/file/level_file.hpp"
#include "intel/history/import.hpp"
#include "script/script_error.hpp"

namespace corvane::intel::history {

// What an adapter may use: 512 MiB and 30 s (the engine holds its code to 256 KB).
inline script::ScriptLimits script_adapter_limits() { return {536'870'912, std::chrono::seconds(30)}; }

// A number's JSON writing, a string trimmed (none when blank); nothing for anything else.
std::optional<std::string> script_value_text(const core::json::Value& value);

// The values of what `records` returned, a problem per record it cannot read, and a note
// with the start of what the script printed. A result without a required member, or with
// lists of different lengths, fails the whole file.
std::expected<LevelFileRead, std::string> script_records_to_read(std::string_view vendor,
                                                                 const core::json::Value& returned,
                                                                 std::string_view printed);

// The file read by the adapter's code: its text (a byte-order mark dropped, UTF-8 only)
// handed to `records`, an engine failure as "the adapter's code: …", and, when
// `every_seconds` is given and not 0, per series the last value of each interval.
std::expected<LevelFileRead, std::string> read_with_script(std::string_view vendor, std::string_view code,
                                                           const LevelFile& file,
                                                           std::optional<std::uint32_t> every_seconds,
                                                           const script::ScriptLimits& limits = script_adapter_limits());

}  // namespace corvane::intel::history
