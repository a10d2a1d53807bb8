/*
 * Builds errors of the store's different kinds and compares each with its exact display text,
 * which other tests also match against.
 */
#include "store/error.hpp"

#include <gtest/gtest.h>

namespace corvane::store {
namespace {

TEST(StoreErrorTest, DisplayTexts) {
  struct Case {
    StoreError error;
    std::string text;
  };
  // The edge cases are negative numbers, which keep their sign, and empty details, after which the
  // prefix still ends in a colon and a space. The io case ends with the system's own message for
  // the error code, so that part comes from the platform's wording.
  const Case cases[] = {
      {StoreError::sqlite("database is locked"), "sqlite: database is locked"},
      {StoreError::Pool{"timed out waiting for connection"}, "connection pool: timed out waiting for connection"},
      {StoreError::Json{"trailing characters at line 1 column 3"}, "json: trailing characters at line 1 column 3"},
      {StoreError::Io{"/data/x", std::make_error_code(std::errc::permission_denied)},
       "io error at /data/x: Permission denied"},
      {StoreError::Migration{7, "x"}, "migration 7: x"},
      {StoreError::Migration{-2, "y"}, "migration -2: y"},
      {StoreError::Conflict{3, 4}, "conflict: expected revision 3, found 4"},
      {StoreError::Conflict{-1, 0}, "conflict: expected revision -1, found 0"},
      {StoreError::NotFound{"layout a"}, "not found: layout a"},
      {StoreError::NotFound{""}, "not found: "},
      {StoreError::BlobCorrupt{"abc", "digest mismatch"}, "blob abc is corrupt: digest mismatch"},
      {StoreError::InvalidArgument{"bad level"}, "invalid argument: bad level"},
      {StoreError::InvalidArgument{""}, "invalid argument: "},
  };
  // Plain EXPECT lets the remaining cases run after one has failed.
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

}  // namespace
}  // namespace corvane::store
