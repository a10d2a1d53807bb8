#pragma once
// JSON documents that belong to people or to other programs (a client's config file, the
// setup we print for the user to paste): objects keep their members in the order they
// were read or added, and the pretty text is laid out the way such files are written by
// hand (two spaces per level, one member or element per line).
// Plain value type; safe to share read-only between threads.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/fwd.hpp"

namespace corvane::runtime::mcp {

class OrderedJson {
 public:
  struct Member;
  using Array = std::vector<OrderedJson>;
  using Members = std::vector<Member>;

  OrderedJson() = default;
  OrderedJson(std::nullptr_t) {}
  OrderedJson(bool b) : v_(b) {}
  OrderedJson(std::string s) : v_(std::move(s)) {}
  OrderedJson(const char* s) : v_(std::string(s)) {}
  static OrderedJson unsigned_number(std::uint64_t n);
  static OrderedJson signed_number(std::int64_t n);
  static OrderedJson floating(double d);
  static OrderedJson array(Array elements);
  static OrderedJson object() { return object_from_pairs({}); }
  static OrderedJson object_from_pairs(Members members);

  // One JSON document; members keep the order of the text, and a key met twice keeps its
  // first place and takes its last value. Keys, strings and numbers keep the text they
  // were written in (1E+2 stays 1E+2, an escape stays an escape), so a member that is not
  // changed is written back as the user wrote it. The error is the reader's message with
  // its line and column.
  static std::expected<OrderedJson, std::string> parse(std::string_view text);

  bool is_null() const { return v_.index() == 0; }
  bool is_object() const { return std::holds_alternative<Members>(v_); }
  const Members& members() const { return std::get<Members>(v_); }

  // In an object: the value under `key`; when absent, `value` is appended under it first.
  OrderedJson& entry_or_insert(std::string_view key, OrderedJson value);

  // Two spaces per level; no line break after the last bracket.
  std::string to_pretty_text() const;

  friend bool operator==(const OrderedJson&, const OrderedJson&);

 private:
  void write(std::string& out, int depth) const;

  // The parsed value, with the literal texts of its keys and scalars from `next` on.
  static OrderedJson from_parsed(const core::json::Value& v, const std::vector<std::string_view>& literals,
                                 std::size_t& next);

  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Members> v_;
  std::string written_;  // a read scalar's text as written; empty for values made here
};

struct OrderedJson::Member {
  std::string key;
  OrderedJson value;
  std::string written_key = {};  // the key's text as read, quotes included; empty for keys added here
  friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};

inline bool operator==(const OrderedJson& a, const OrderedJson& b) { return a.v_ == b.v_; }

}  // namespace corvane::runtime::mcp
