#pragma once
// The records of the `data` tools: what the data directory holds (`runtime.data_info`)
// and where a copy of the database went (`runtime.backup`). Neither ever carries a
// secret. Plain values; safe to share between threads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounts.hpp"
#include "core/json/fwd.hpp"

namespace corvane::runtime::data {

namespace json = core::json;

struct DataInfoInput {};
struct BackupInput {};

// The seven locations of the data directory that are reported, in their order.
enum class DataFileKind : std::uint8_t { database, blobs, depth, ticks, logs, agents, backups };

struct DataFile {
  DataFileKind what = DataFileKind::database;
  std::string path;
  std::uint64_t bytes = 0;
  friend bool operator==(const DataFile&, const DataFile&) = default;
};

struct DataCount {
  std::string what;
  std::uint64_t count = 0;
  friend bool operator==(const DataCount&, const DataCount&) = default;
};

struct DataInfoOutput {
  std::optional<std::string> data_dir;
  std::vector<DataFile> files;
  std::uint64_t total_bytes = 0;
  std::vector<DataCount> counts;
  core::CredentialStore secret_store = core::CredentialStore::keyring;
  std::optional<std::string> secrets_dir;
  std::optional<std::string> keyring_service;
  std::string profile;
  std::string version;
};

struct BackupOutput {
  std::string path;
  std::uint64_t bytes = 0;
};

const json::Record& json_decl(json::Tag<DataInfoInput>);
const json::Record& json_decl(json::Tag<BackupInput>);
const json::Enum& json_decl(json::Tag<DataFileKind>);
const json::Record& json_decl(json::Tag<DataFile>);
const json::Record& json_decl(json::Tag<DataCount>);
const json::Record& json_decl(json::Tag<DataInfoOutput>);
const json::Record& json_decl(json::Tag<BackupOutput>);

}  // namespace corvane::runtime::data
