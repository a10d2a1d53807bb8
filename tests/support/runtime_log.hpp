#pragma once
// The runtime's own log file in a test: logging is set up once per test process, in a
// temporary data directory, and a test reads what was written after its mark. (ctest
// runs each case in a process of its own; a process whose logging another case set up
// already has none, and `open` answers null.)
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "runtime/datadir/data_dir.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::testing {

class RuntimeLog {
 public:
  // The process's log, set up on first use; null when logging was set up elsewhere.
  static RuntimeLog* open() {
    static std::unique_ptr<RuntimeLog> log = [] {
      auto dir = std::filesystem::temp_directory_path() /
                 ("corvane-test-log-" + std::to_string(static_cast<long>(::getpid())));
      std::filesystem::create_directories(dir);
      auto lock = runtime::lock_data_dir(dir);
      if (!lock || !runtime::init_logging(**lock)) return std::unique_ptr<RuntimeLog>();
      return std::unique_ptr<RuntimeLog>(new RuntimeLog(dir, std::move(*lock)));
    }();
    return log.get();
  }

  ~RuntimeLog() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Later reads answer only what is written from now on.
  void mark() { mark_ = size(); }
  std::string since_mark() const {
    std::ifstream in(file(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(mark_));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  RuntimeLog(std::filesystem::path dir, std::shared_ptr<runtime::DataDirLock> lock)
      : dir_(std::move(dir)), lock_(std::move(lock)) {}
  std::filesystem::path file() const { return dir_ / "logs" / "runtime.log"; }
  std::uintmax_t size() const {
    std::error_code ec;
    auto n = std::filesystem::file_size(file(), ec);
    return ec ? 0 : n;
  }

  std::filesystem::path dir_;
  std::shared_ptr<runtime::DataDirLock> lock_;
  std::uintmax_t mark_ = 0;
};

}  // namespace corvane::testing
