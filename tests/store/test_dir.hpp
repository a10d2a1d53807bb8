/*
 * Ties a uniquely named directory under the system's temp path to the life of an object, which
 * also builds file paths inside it.
 */
#pragma once
// A fresh private directory per test, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace corvane::store::testing {

class TestDir {
 public:
  TestDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in this buffer, so path_ is taken from it only
    // afterwards.
    if (::mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = templ;
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace corvane::store::testing
