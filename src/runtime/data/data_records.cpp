/*
 * Declares how the data tools' inputs and outputs look in JSON: names, descriptions and the link
 * from each key to its struct member. The overloads of json_decl are told apart by their tag type.
 * Each builds its declaration once, in a local static on the first call, and returns a reference
 * that stays valid for the rest of the run; the language makes that first call thread-safe.
 */
#include "runtime/data/data_records.hpp"

#include "core/json/declare.hpp"

namespace corvane::runtime::data {

// Refusing unknown keys is what makes `{}` the only valid value: without it, a misspelt or
// invented parameter could pass unnoticed.
const json::Record& json_decl(json::Tag<DataInfoInput>) {
  static const json::Record r =
      json::record<DataInfoInput>("DataInfoInput",
                                  "`runtime.data_info` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<BackupInput>) {
  static const json::Record r =
      json::record<BackupInput>("BackupInput",
                                "`runtime.backup` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

// These words are what clients read, so changing one changes the tool's output. The paths in the
// descriptions repeat those in kLocations of data_facts.cpp; keep the two in step.
const json::Enum& json_decl(json::Tag<DataFileKind>) {
  static const json::Enum e =
      json::enumeration<DataFileKind>("DataFileKind", "What a file or directory of the data directory holds.")
          .word(DataFileKind::database, "database",
                "The database (`corvane.db`, with its write-ahead log and shared memory).")
          .word(DataFileKind::blobs, "blobs", "Raw vendor responses and attachments (`blobs/`).")
          .word(DataFileKind::depth, "depth", "The recorded order books (`depth.db`).")
          .word(DataFileKind::ticks, "ticks",
                "The saved trades (`ticks/ticks.db`): every print kept per contract and trade date.")
          .word(DataFileKind::logs, "logs", "The runtime's logs (`logs/`).")
          .word(DataFileKind::agents, "agents", "The analyst's working and session files (`agents/`).")
          .word(DataFileKind::backups, "backups", "Copies of the database (`backups/`, `runtime.backup`).");
  return e;
}

// For the three databases, bytes also includes the "-wal" and "-shm" companions, so it can be
// larger than the file at path. The path is display text: in a name that isn't UTF-8, the bad
// bytes are replaced.
const json::Record& json_decl(json::Tag<DataFile>) {
  static const json::Record r =
      json::record<DataFile>("DataFile", "One file or directory of the data directory.")
          .field("what", &DataFile::what, "What it holds.")
          .field("path", &DataFile::path, "Its full path.")
          .field("bytes", &DataFile::bytes, "Its size on disk, in bytes (a directory's summed over its files).");
  return r;
}

// The label is the one from kCounts, not the table's name: "Research studies", for example, counts
// only the rows of one collection in the documents table. A table the database lacks has no entry
// at all.
const json::Record& json_decl(json::Tag<DataCount>) {
  static const json::Record r =
      json::record<DataCount>("DataCount", "How many of something the database holds.")
          .field("what", &DataCount::what, "What, in plain words (`Workspaces`, `Journal fills`).")
          .field("count", &DataCount::count, "How many.");
  return r;
}

// Keys are camelCase while members are snake_case, so data_dir is written as "dataDir". With no
// data directory, files is empty and totalBytes is 0, but counts are still filled. The total
// includes the backups folder, so each kept copy of the database raises it. secretsDir and
// keyringService are set independently and can appear together.
const json::Record& json_decl(json::Tag<DataInfoOutput>) {
  static const json::Record r =
      json::record<DataInfoOutput>("DataInfoOutput", "`runtime.data_info` output.")
          .field("dataDir", &DataInfoOutput::data_dir,
                 "The data directory; none for a runtime that keeps its data in memory.")
          .field("files", &DataInfoOutput::files, "What the data directory holds, those that exist.")
          .field("totalBytes", &DataInfoOutput::total_bytes, "Their sizes summed, in bytes.")
          .field("counts", &DataInfoOutput::counts,
                 "How many workspaces, journal fills, research studies, analyst sessions, custom indicators and "
                 "recorded\ntool calls the database holds.")
          .field("secretStore", &DataInfoOutput::secret_store,
                 "Where new logins and keys are kept: the OS keyring, or the development file "
                 "(`CORVANE_SECRET_STORE=file`).")
          .field("secretsDir", &DataInfoOutput::secrets_dir, "The development secrets directory (the fallback store).")
          .field("keyringService", &DataInfoOutput::keyring_service,
                 "The OS keyring's service name for this runtime's secrets (`corvane` unless `CORVANE_KEYRING_SERVICE` "
                 "names\nanother), when the keyring is used.")
          .field("profile", &DataInfoOutput::profile, "The build: `debug` or `release`.")
          .field("version", &DataInfoOutput::version, "The runtime's version.");
  return r;
}

// The path is exact, not display text, because a backup whose path isn't UTF-8 is refused earlier.
// A size of 0 means that the finished copy could not be measured.
const json::Record& json_decl(json::Tag<BackupOutput>) {
  static const json::Record r =
      json::record<BackupOutput>("BackupOutput", "`runtime.backup` output.")
          .field("path", &BackupOutput::path,
                 "The copy's full path (`<data dir>/backups/corvane-20261009-153000.db`).")
          .field("bytes", &BackupOutput::bytes, "Its size, in bytes.");
  return r;
}

}  // namespace corvane::runtime::data
