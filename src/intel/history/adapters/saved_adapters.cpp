/*
 * Keeps level adapters as JSON documents under a vendor key and turns them into text for display.
 * The `json_decl` overloads define the stored shape, which `save` writes and `list` reads back.
 * `upgrade_python` walks the same collection but inspects the raw bodies, since "python" is not a
 * kind the union declares, and hands its rewritten script to `save`. Store and JSON failures come
 * back as error text.
 */
#include "intel/history/adapters/saved_adapters.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"

namespace corvane::intel::history {

namespace json = core::json;

const json::Record& json_decl(json::Tag<SavedMapping>) {
  static const json::Record r =
      json::struct_variant<SavedMapping>("SavedAdapter", "Mapping").field("mapping", &SavedMapping::mapping, "The mapping.");
  return r;
}

const json::Record& json_decl(json::Tag<SavedScript>) {
  static const json::Record r = json::struct_variant<SavedScript>("SavedAdapter", "Script")
                                    .field("vendor", &SavedScript::vendor, "The vendor, as it writes its name.")
                                    .field("code", &SavedScript::code, "The code.");
  return r;
}

// The strings "mapping" and "script" are written into stored bodies as `kind`, so renaming one
// would make `list` drop the documents saved under the old name.
const json::Union& json_decl(json::Tag<SavedAdapter>) {
  static const json::Union u = json::tagged_union<SavedAdapter>("SavedAdapter", "kind", "A saved level adapter.")
                                   .variant<SavedMapping>("mapping", "A declarative mapping.")
                                   .variant<SavedScript>("script", "A JavaScript adapter.");
  return u;
}

namespace {

bool in_header(const std::vector<std::string>& header, std::string_view name) {
  return std::ranges::any_of(header, [&](const std::string& h) { return core::equals_ascii_ci(h, name); });
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (auto hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at)) {
    out.append(text.substr(at, hit - at)).append(to);
    at = hit + from.size();
  }
  out.append(text.substr(at));
  return out;
}

// A member that is absent or not a string reads as empty, so an incomplete Python body is still
// rewritten instead of stopping the upgrade.
std::string string_member(const json::Value& body, std::string_view key) {
  const auto* v = body.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

}  // namespace

std::string describe_mapping(const ImportMapping& mapping) {
  std::string out = mapping.vendor + " files: time in " + json::to_text(mapping.time) + ", ";
  if (mapping.levels.empty()) return out + "a row per value";
  out += "a column per level (";
  for (std::size_t i = 0; i < mapping.levels.size(); ++i) {
    if (i > 0) out += ", ";
    out += mapping.levels[i].column;
  }
  return out + ")";
}

bool mapping_recognises_header(const ImportMapping& mapping, const std::vector<std::string>& header) {
  if (header.empty() || !in_header(header, mapping.time)) return false;
  if (mapping.value && !in_header(header, *mapping.value)) return false;
  // With no level columns `all_of` holds, which leaves the decision to the time and value columns.
  // Extra columns in the header do not prevent a match.
  return std::ranges::all_of(mapping.levels, [&](const LevelColumn& c) { return in_header(header, c.column); });
}

io::AdapterInfo adapter_info(const std::string& key, const SavedAdapter& adapter) {
  if (const auto* m = std::get_if<SavedMapping>(&adapter))
    return io::AdapterInfo{key, m->mapping.vendor, "mapping", describe_mapping(m->mapping)};
  // `std::get` relies on the variant having just two alternatives; a third would make it throw
  // here until it gets its own branch.
  const auto& s = std::get<SavedScript>(adapter);
  return io::AdapterInfo{key, s.vendor, "script", s.vendor + " files, read by a saved JavaScript adapter"};
}

std::string python_adapter_code(std::string_view python) {
  return "/*\n" + replace_all(python, "*/", "* /") +
         "\n*/\n"
         "export function records() {\n"
         "  throw new Error('This adapter was written in Python, which Corvane no longer runs: rewrite it in "
         "JavaScript as records(text, file). The Python is kept above.');\n"
         "}\n";
}

std::expected<std::vector<KeyedAdapter>, std::string> SavedAdapters::list() const {
  auto docs = docs_.list(std::nullopt, kSavedAdapterLimit);
  if (!docs) return std::unexpected(docs.error().to_string());
  std::vector<KeyedAdapter> out;
  for (auto& d : *docs) {
    if (d.parent) continue;
    // The id and adapter are moved out of `docs`, which is why the loop takes its elements by
    // mutable reference.
    if (auto adapter = json::from_value<SavedAdapter>(d.body)) out.push_back({std::move(d.id), std::move(*adapter)});
  }
  return out;
}

std::expected<void, std::string> SavedAdapters::save(const std::string& key, const SavedAdapter& adapter,
                                                     std::int64_t now) const {
  auto body = json::write_value(adapter);
  if (!body) return std::unexpected(body.error().message);
  if (auto put = docs_.put(key, std::nullopt, *body, now); !put) return std::unexpected(put.error().to_string());
  return {};
}

std::expected<std::size_t, std::string> SavedAdapters::upgrade_python(std::int64_t now) const {
  auto docs = docs_.list(std::nullopt, kSavedAdapterLimit);
  if (!docs) return std::unexpected(docs.error().to_string());
  std::size_t rewritten = 0;
  for (const auto& d : *docs) {
    if (d.parent) continue;
    const auto* kind = d.body.find("kind");
    // Rewritten bodies carry the kind "script", so a second run, or one repeated after a failure,
    // passes over them.
    if (!kind || !kind->is_string() || kind->as_string() != "python") continue;
    const SavedAdapter script = SavedScript{string_member(d.body, "vendor"), python_adapter_code(string_member(d.body, "code"))};
    if (auto saved = save(d.id, script, now); !saved) return std::unexpected(std::move(saved.error()));
    ++rewritten;
  }
  return rewritten;
}

}  // namespace corvane::intel::history
