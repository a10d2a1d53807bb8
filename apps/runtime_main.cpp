#include <cstdio>
#include <string_view>

#include "core/version.hpp"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("%.*s\n", static_cast<int>(corvane::core::kVersion.size()),
                corvane::core::kVersion.data());
    return 0;
  }
  std::fprintf(stderr, "usage: corvane-runtime <serve|mcp-stdio|build-info|ticks> [options]\n");
  return 2;
}
