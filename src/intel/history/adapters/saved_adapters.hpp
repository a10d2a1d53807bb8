#pragma once
// Saved level adapters: a mapping or a JavaScript adapter kept under its vendor's key
// (`slugify` of the vendor: Acme Levels → acme-levels) in the documents collection
// `intel.level_adapter`, so that a later import names only the vendor. Also how one is
// described, whether a saved mapping recognises a previewed file's header, and the
// rewriting of adapters an earlier engine kept in Python.
//
// Threading: plain values and functions; `SavedAdapters` is a cheap handle whose calls
// block on the store: call them on the blocking pool.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/fwd.hpp"
#include "intel/history/io/history_records.hpp"
#include "intel/history/mapping/import_mapping.hpp"
#include "store/documents_repo.hpp"
#include "store/store.hpp"

namespace corvane::intel::history {

struct SavedMapping {
  ImportMapping mapping;
  friend bool operator==(const SavedMapping&, const SavedMapping&) = default;
};

struct SavedScript {
  std::string vendor;
  std::string code;
  friend bool operator==(const SavedScript&, const SavedScript&) = default;
};

using SavedAdapter = std::variant<SavedMapping, SavedScript>;

const core::json::Record& json_decl(core::json::Tag<SavedMapping>);
const core::json::Record& json_decl(core::json::Tag<SavedScript>);
const core::json::Union& json_decl(core::json::Tag<SavedAdapter>);

inline constexpr std::string_view kAdapterCollection = "intel.level_adapter";
// Only the most recently updated adapters are seen.
inline constexpr std::int64_t kSavedAdapterLimit = 200;

// `Acme Levels files: time in "timestamp", a column per level (call_wall, put_wall)`, or
// "a row per value" for a mapping without level columns.
std::string describe_mapping(const ImportMapping& mapping);

// True when the header holds, ignoring ASCII case, the mapping's time column, every one
// of its level columns and its value column when it has one. An empty header is no.
bool mapping_recognises_header(const ImportMapping& mapping, const std::vector<std::string>& header);

io::AdapterInfo adapter_info(const std::string& key, const SavedAdapter& adapter);

// The code a Python adapter is kept as: its program inside a comment, and a `records`
// that refuses to run and says why.
std::string python_adapter_code(std::string_view python);

struct KeyedAdapter {
  std::string key;
  SavedAdapter adapter;
};

class SavedAdapters {
 public:
  explicit SavedAdapters(store::Store db) : docs_(std::move(db), std::string(kAdapterCollection)) {}

  // Newest first; a body that does not read as an adapter is left out.
  std::expected<std::vector<KeyedAdapter>, std::string> list() const;
  // Creates or replaces the adapter under `key`.
  std::expected<void, std::string> save(const std::string& key, const SavedAdapter& adapter, std::int64_t now) const;
  // Rewrites every body of kind "python" as a script adapter; the number rewritten, or the
  // first failure (those rewritten before stay rewritten).
  std::expected<std::size_t, std::string> upgrade_python(std::int64_t now) const;

 private:
  store::DocumentsRepo docs_;
};

}  // namespace corvane::intel::history
