#pragma once
// The records of `intel.preview_file`: its input, the preview of a file's head and the
// guess at each of its columns. Plain values with their JSON forms and schemas, safe from
// any thread. The input refuses keys it does not declare; outputs write every key, none
// as null.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "intel/history/io/history_records.hpp"

namespace corvane::intel::history::io {

struct PreviewFileInput {
  std::string path;
  friend bool operator==(const PreviewFileInput&, const PreviewFileInput&) = default;
};

struct ColumnGuess {
  std::string name;
  std::string kind;  // "number", "time", "text" or "empty"
  std::optional<std::string> time_format;
  bool needs_zone = false;
  std::vector<std::string> examples;
  friend bool operator==(const ColumnGuess&, const ColumnGuess&) = default;
};

struct PreviewFileOutput {
  std::string path;
  std::string file_name;
  std::uint64_t bytes = 0;
  bool compressed = false;
  std::string format = "text";  // "csv", "json", "jsonl", "json_object" or "text"
  std::optional<std::string> delimiter;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<ColumnGuess> columns;
  std::optional<core::json::Value> sample;
  std::vector<AdapterInfo> adapters;
  bool partial = false;
  friend bool operator==(const PreviewFileOutput&, const PreviewFileOutput&) = default;
};

const core::json::Record& json_decl(core::json::Tag<PreviewFileInput>);
const core::json::Record& json_decl(core::json::Tag<ColumnGuess>);
const core::json::Record& json_decl(core::json::Tag<PreviewFileOutput>);

}  // namespace corvane::intel::history::io
