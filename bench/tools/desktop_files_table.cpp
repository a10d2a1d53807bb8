// desktop_files_table OUT.cpp: the interface-file table of 10,000 small files that
// bench_desktop_files looks keys up in, written by the shell's own table writer.
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "tools/embed_ui/table_writer.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  using namespace corvane::desktop::embed;
  std::vector<TableEntry> entries;
  for (int i = 0; i < 10'000; ++i)
    entries.push_back({fmt::format("/assets/chunk-{:05}-{:x}.js", i, i * 2654435761u), "x", 1});
  std::ofstream out(argv[1]);
  write_table(out, "bench_interface_table", std::move(entries), {}, {});
  return out ? 0 : 1;
}
