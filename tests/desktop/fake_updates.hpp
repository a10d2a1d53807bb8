#pragma once
// The fake update server (tests/peers/fake-updates.mjs) for the updater's tests: started
// on a fresh temporary folder it serves, stopped and the folder removed when dropped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "desktop/sidecar/child_process.hpp"

namespace corvane::desktop::testing {

class FakeUpdates {
 public:
  FakeUpdates() {
    auto spawned = posix_launcher()->launch({CORVANE_NODE, {CORVANE_FAKE_UPDATES, dir_.path.string()}, {}});
    if (!spawned) throw std::runtime_error("cannot start the fake update server: " + spawned.error());
    server_.child = std::move(*spawned);
    std::string line;
    char c = 0;
    while (::read(server_.child.stdout_read.get(), &c, 1) == 1 && c != '\n') line += c;
    // {"port":N}
    const auto digits = line.find_first_of("0123456789");
    if (line.rfind("{\"port\":", 0) != 0 || digits == std::string::npos)
      throw std::runtime_error("the fake update server did not start: " + line);
    origin_ = "http://127.0.0.1:" + line.substr(digits, line.find_first_not_of("0123456789", digits) - digits);
  }

  const std::string& origin() const { return origin_; }
  std::string url(std::string_view path) const { return origin_ + std::string(path); }

  // Where the file served at `path` (a leading "/") lies.
  std::filesystem::path path(std::string_view path) const {
    return dir_.path / std::filesystem::path(path).relative_path();
  }

  // Writes `bytes` at `path`, folders made as needed.
  void put(std::string_view at, std::string_view bytes) const {
    const auto file = path(at);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  // Each part cleans up after itself, so a server that fails to start leaves nothing behind.
  struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("corvane-fake-updates-" + std::to_string(std::random_device{}()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
  };
  struct Server {
    SpawnedChild child;
    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() {
      child.stdin_write.reset();  // the server stops when its input closes
      if (child.child) child.child->wait();
    }
  };

  Folder dir_;
  Server server_;  // after the folder: it stops before the folder goes
  std::string origin_;
};

}  // namespace corvane::desktop::testing
