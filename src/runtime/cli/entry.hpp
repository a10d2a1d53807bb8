#pragma once
// The process entry of corvane-runtime: the crash report, the command line,
// the build-checkout guard and the dispatch to each subcommand. Runs on the
// main thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/env.hpp"

namespace corvane::runtime::cli {

// The checkout(s) this build came from: the folder two levels above the
// recorded source folder (or the folder itself when it has no such parent).
std::vector<std::filesystem::path> build_checkouts(const std::filesystem::path& recorded);

// None when every checkout of `checkouts` is `expected` (compared after
// resolving links when both resolve, else component by component); else the
// text that explains the mismatch.
std::optional<std::string> check_expected_checkout(const std::filesystem::path& expected,
                                                   const std::vector<std::filesystem::path>& checkouts);

// main: answers the process exit code (0 to 4).
int program_main(int argc, char** argv);

}  // namespace corvane::runtime::cli
