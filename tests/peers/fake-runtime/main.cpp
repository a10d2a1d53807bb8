// A stand-in for corvane-runtime under the desktop shell's supervisor, told what to do by
// its environment:
//   FAKE_RUNTIME_DELAY_MS   wait this long before printing
//   FAKE_RUNTIME_STDOUT     the text to print on stdout (ready lines, good or bad)
//   FAKE_RUNTIME_EXIT       exit with this code right after printing
//   FAKE_RUNTIME_IGNORE_STDIN  "1": keep running when stdin closes
//   FAKE_RUNTIME_STDIN_LOG  a file that receives every line read from stdin
// Otherwise it reads stdin until it closes and exits 0, as the runtime does.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {
const char* env(const char* name) { return std::getenv(name); }
}  // namespace

int main() {
  if (const char* d = env("FAKE_RUNTIME_DELAY_MS")) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(d)));
  if (const char* out = env("FAKE_RUNTIME_STDOUT")) {
    std::fputs(out, stdout);
    std::fflush(stdout);
  }
  if (const char* code = env("FAKE_RUNTIME_EXIT")) return std::atoi(code);
  std::ofstream log;
  if (const char* path = env("FAKE_RUNTIME_STDIN_LOG")) log.open(path, std::ios::app);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (log.is_open()) log << line << '\n' << std::flush;
  }
  const char* ignore = env("FAKE_RUNTIME_IGNORE_STDIN");
  if (ignore && std::string(ignore) == "1") {
    for (;;) pause();
  }
  std::fputs("fake-runtime: stdin closed, stopping\n", stderr);
  return 0;
}
