// What a fresh `serve` holds in memory once it is ready: the runtime's whole assembly
// started inside this process on an empty data directory (as serve_in_process.hpp runs
// it, one worker per hardware thread, no Rithmic login), the process's resident set read
// from /proc/self/status before the start and once ready, beside the same read of this
// program before anything started (the floor: the program, its libraries and the
// benchmark library). After the run, the ready process's resident memory by kind from
// /proc/self/smaps: the heap, other anonymous memory (thread stacks, allocator arenas,
// SQLite's page caches), this program's own mappings by their access (r-xp its code,
// r--p its constants and relocated tables, rw-p its data), and the shared libraries.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "serve_in_process.hpp"

namespace {

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double status_mib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) != 0) continue;
    std::istringstream words(line.substr(field.size() + 1));
    double kib = 0;
    words >> kib;
    return kib / 1024;
  }
  return 0;
}

// Resident KiB by kind of mapping, from /proc/self/smaps.
std::map<std::string, double> resident_by_kind() {
  std::map<std::string, double> out;
  std::ifstream in("/proc/self/smaps");
  std::string line, kind;
  char self[4096] = {};
  const auto n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string exe = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      // "start-end perms offset dev inode path"
      std::istringstream words(line);
      std::string range, perms, offset, dev, inode, path;
      words >> range >> perms >> offset >> dev >> inode;
      std::getline(words >> std::ws, path);
      if (path == "[heap]") kind = "heap";
      else if (path.empty()) kind = "other anonymous (stacks, arenas, caches)";
      else if (path == exe) kind = "this program, " + perms;
      else if (path.front() == '[') kind = path;
      else kind = "shared libraries and files";
      continue;
    }
    if (line.rfind("Rss:", 0) == 0) out[kind] += std::stod(line.substr(4));
  }
  return out;
}

std::map<std::string, double> ready_kinds;

void BM_ServeReadyFresh(benchmark::State& state) {
  for (auto _ : state) {
    const double before = status_mib("VmRSS");
    corvane::bench::InProcessServe serve(0, "");
    const double ready = status_mib("VmRSS");
    ready_kinds = resident_by_kind();
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_ready_MiB"] = ready;
    state.counters["rss_added_MiB"] = ready - before;
  }
}
BENCHMARK(BM_ServeReadyFresh)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double total = 0;
  for (const auto& [kind, kib] : ready_kinds) total += kib;
  std::printf("resident once ready, by kind (MiB of %.1f):\n", total / 1024);
  for (const auto& [kind, kib] : ready_kinds) std::printf("  %-45s %7.1f\n", kind.c_str(), kib / 1024);
  return 0;
}
