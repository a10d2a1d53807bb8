#pragma once
// What the data tools read and write: the data directory's locations with their sizes,
// the row counts of six main tables, where secrets are kept (never a secret itself), the
// build; and consistent copies of the main database in the data directory's `backups`
// folder, named by the local time ("corvane-20261009-153000.db", then "-1" to "-99"
// within one second).
//
// Both steps block on the file system and the database: run them on the blocking pool.
// They share nothing but the context and may run side by side; two backups that pick the
// same name at once each take a name of their own.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/time_zone.hpp"
#include "host/tool_error.hpp"
#include "runtime/data/data_records.hpp"
#include "runtime/secrets/secret_store.hpp"
#include "store/store.hpp"

namespace corvane::runtime::data {

// The one value both tools share, made by the assembly and kept until shutdown.
struct DataContext {
  store::Store store;
  // None: a runtime that keeps its data in memory.
  std::optional<std::filesystem::path> data_dir;
  secrets::SecretStore secrets;
  std::shared_ptr<async::Clock> clock;
  async::BlockingPool* blocking = nullptr;
  // The zone of the backup names; none: the machine's zone at each backup.
  std::optional<core::ExchangeTz> zone;
};

inline constexpr std::string_view kDataTarget = "corvane_runtime::modules::data";

// `runtime.data_info`'s answer; every failure ends it (internal, no partial answer).
std::expected<DataInfoOutput, host::ToolErrorInfo> read_data_info(const DataContext& ctx);

// `runtime.backup`: copies the main database into backups/ and answers where.
std::expected<BackupOutput, host::ToolErrorInfo> back_up_database(const DataContext& ctx);

// "20261009-153000": the local date and time of `at` in `zone`, to the second.
std::string backup_stamp(core::Timestamp at, const core::ExchangeTz& zone);

}  // namespace corvane::runtime::data
