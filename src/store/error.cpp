/*
 * Turns a StoreError into its display text by visiting the variant, each alternative with its own
 * prefix.
 */
#include "store/error.hpp"

#include <fmt/format.h>

namespace corvane::store {

std::string StoreError::to_string() const {
  // There is no catch-all overload, so an alternative added to Variant does not compile until it
  // has a text here.
  struct Visitor {
    // Shows the message alone; the two result codes stay out of the text.
    std::string operator()(const Sqlite& e) const { return fmt::format("sqlite: {}", e.error.message); }
    std::string operator()(const Pool& e) const { return fmt::format("connection pool: {}", e.message); }
    std::string operator()(const Json& e) const { return fmt::format("json: {}", e.message); }
    std::string operator()(const Io& e) const {
      return fmt::format("io error at {}: {}", e.path.string(), e.source.message());
    }
    std::string operator()(const Migration& e) const {
      return fmt::format("migration {}: {}", e.version, e.message);
    }
    // Expected 3 and found 4 read "conflict: expected revision 3, found 4".
    std::string operator()(const Conflict& e) const {
      return fmt::format("conflict: expected revision {}, found {}", e.expected, e.found);
    }
    std::string operator()(const NotFound& e) const { return fmt::format("not found: {}", e.what); }
    std::string operator()(const BlobCorrupt& e) const {
      return fmt::format("blob {} is corrupt: {}", e.id, e.reason);
    }
    std::string operator()(const InvalidArgument& e) const {
      return fmt::format("invalid argument: {}", e.message);
    }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace corvane::store
