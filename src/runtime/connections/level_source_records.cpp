/*
 * Declares how the level-source records look as JSON, and forms the key a source's secret is kept
 * under. Each declaration ties a JSON name to a struct member with the words that describe it, so
 * the C++ and JSON names can differ, as with `display_name` and `displayName`. The saved list in
 * level_sources.cpp is decoded into the first record type, so a change to its field names also
 * concerns rows that are already stored.
 */
#include "runtime/connections/level_source_records.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::runtime::connections {

namespace json = core::json;

// The id is appended as it stands, so "abc" gives "levels.abc". Adding a source again under the
// same id forms the same key, which is how the add finds the secret it is about to overwrite.
std::string level_source_secret_key(std::string_view id) { return "levels." + std::string(id); }

const json::Record& json_decl(json::Tag<SourceRecord>) {
  // A function-local static is built once, on the first call, even when threads race for it, and
  // the returned reference stays valid afterwards.
  static const json::Record r =
      json::record<SourceRecord>("SourceRecord", "One saved source of levels.")
          .field("id", &SourceRecord::id, "The source's id, also its provider id.")
          .field("kind", &SourceRecord::kind, "`spec` for a source added from a spec; any other word marks a built-in.")
          .field("displayName", &SourceRecord::display_name, "The source's name.")
          .field("spec", &SourceRecord::spec, "The source's spec; null for a built-in.")
          .defaulted()
          .field("credential", &SourceRecord::credential, "Where the source's secret is kept; null for an open API.")
          .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<AddLevelSourceInput>) {
  static const json::Record r =
      json::record<AddLevelSourceInput>("AddLevelSourceInput",
                                        "`connections.add_level_source` input: a spec and the secret it sends.")
          .field("spec", &AddLevelSourceInput::spec, "The source's spec (`intel.test_source` tries one).")
          .field("secret", &AddLevelSourceInput::secret,
                 "The key or secret it sends, kept in the OS keyring. Editing a spec without it keeps the\none saved.")
          .defaulted()
          .refuse_unknown();
  // Both tool inputs refuse unknown fields; the saved record and the output make no such call.
  return r;
}

const json::Record& json_decl(json::Tag<TestLevelSourceInput>) {
  static const json::Record r =
      json::record<TestLevelSourceInput>("TestLevelSourceInput",
                                         "`connections.test_level_source` input: a dry run of a spec with its secret.")
          .field("spec", &TestLevelSourceInput::spec, "The spec to try.")
          .field("secret", &TestLevelSourceInput::secret, "The key or secret it sends.")
          .defaulted()
          .field("samples", &TestLevelSourceInput::samples,
                 "Sample responses by request id; a request without one is asked live.")
          .defaulted()
          .field("instrument", &TestLevelSourceInput::instrument, "The root or symbol to try (default: the first mapped).")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<LevelSourceAddOutput>) {
  static const json::Record r =
      json::record<LevelSourceAddOutput>("LevelSourceAddOutput", "`connections.add_level_source` output.")
          .field("connection", &LevelSourceAddOutput::connection, "The connection as `connections.list` reports it.")
          .field("storedIn", &LevelSourceAddOutput::stored_in,
                 "Where its secret is kept; none for an open API.");
  return r;
}

}  // namespace corvane::runtime::connections
