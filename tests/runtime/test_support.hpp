#pragma once
// Helpers for the runtime tests: a private temporary folder and running the
// built corvane-runtime with chosen arguments, environment and stdin.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::runtime::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::vector<std::string> args;
  std::string input;
  // Variables to set (value) or remove (nullopt) on top of this process's.
  std::map<std::string, std::optional<std::string>> env;
};

std::filesystem::path program_path();
RunResult run_program(const RunOptions& options);

}  // namespace corvane::runtime::testing
