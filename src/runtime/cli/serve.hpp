#pragma once
// The `serve` subcommand's process-level steps: choose and lock the data
// directory, start logging, and run until the stop signal. Answers the exit
// code: 0 after a normal stop, 1 on a failure, 2 without a data directory,
// 3 when another runtime holds the directory.
#include "runtime/cli/command_line.hpp"
#include "runtime/env.hpp"

namespace corvane::runtime::cli {

int serve(ServeArgs args, const EnvLookup& env = process_env());

}  // namespace corvane::runtime::cli
