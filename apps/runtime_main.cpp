/*
 * Passes the arguments to program_main and returns its result as exit status.
 */
#include "runtime/cli/entry.hpp"

int main(int argc, char** argv) { return corvane::runtime::cli::program_main(argc, argv); }
