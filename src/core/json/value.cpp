/*
 * Stores an object's members in one vector sorted by key bytes and prints whole value trees as
 * compact text. Lookups and single insertions find their place by binary search, so they rely on
 * that order and on each key standing once. Bulk building goes round it: append_unsorted only adds
 * at the end, and normalize must run before the object is searched or compared as a sorted one.
 * Printing recurses through the tree and appends to one shared string, taking members in stored
 * order.
 */
#include "core/json/value.hpp"

#include <algorithm>
#include <charconv>

#include "core/json/writer.hpp"

namespace corvane::core::json {
namespace {

struct KeyLess {
  bool operator()(const Object::Entry& e, std::string_view k) const {
    return std::string_view(e.first) < k;
  }
};

}  // namespace

// Goes through insert_or_assign, so the list may come in any order and a later repeat wins: a=1,
// a=2 leaves a=2.
Object::Object(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) insert_or_assign(e.first, e.second);
}

const Value* Object::find(std::string_view key) const { return const_cast<Object*>(this)->find(key); }

Value* Object::find(std::string_view key) {
  // A small object is scanned: most keys differ in length, which is compared first.
  if (entries_.size() <= 8) {
    for (auto& e : entries_)
      if (e.first.size() == key.size() && std::string_view(e.first) == key) return &e.second;
    return nullptr;
  }
  // Binary search holds only on sorted entries; the scan above tests equality alone and does not
  // depend on order.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, KeyLess{});
  if (it != entries_.end() && it->first == key) return &it->second;
  return nullptr;
}

Value& Object::operator[](std::string_view key) {
  // lower_bound gives the first entry not below the key, hence the equality test: with "a" and "c"
  // stored, "b" lands on "c" and is inserted before it. The returned reference lasts until the
  // next insertion or erasure, which may move entries.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, KeyLess{});
  if (it != entries_.end() && it->first == key) return it->second;
  return entries_.insert(it, Entry{std::string(key), Value()})->second;
}

void Object::insert_or_assign(std::string key, Value value) {
  // Writers insert mostly in order; try the end first.
  if (entries_.empty() || std::string_view(entries_.back().first) < std::string_view(key)) {
    entries_.emplace_back(std::move(key), std::move(value));
    return;
  }
  auto it = std::lower_bound(entries_.begin(), entries_.end(), std::string_view(key), KeyLess{});
  if (it != entries_.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    entries_.insert(it, Entry{std::move(key), std::move(value)});
  }
}

bool Object::erase(std::string_view key) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, KeyLess{});
  if (it == entries_.end() || it->first != key) return false;
  entries_.erase(it);
  return true;
}

// Entries are compared position by position, so objects with the same members in different order
// are unequal until both are normalized.
bool operator==(const Object& a, const Object& b) { return a.entries_ == b.entries_; }

void Object::append_unsorted(std::string key, Value value) {
  entries_.emplace_back(std::move(key), std::move(value));
}

void Object::normalize() {
  const std::size_t n = entries_.size();
  bool sorted = true;
  for (std::size_t i = 1; i < n; ++i) {
    // Not strictly rising covers both disorder and a repeated key, so the early return below is
    // taken only when nothing needs merging.
    if (!(std::string_view(entries_[i - 1].first) < std::string_view(entries_[i].first))) {
      sorted = false;
      break;
    }
  }
  if (sorted) return;
  auto less = [](const Entry& a, const Entry& b) {
    return std::string_view(a.first) < std::string_view(b.first);
  };
  if (n <= 32) {
    // Stable insertion sort: objects are small.
    for (std::size_t i = 1; i < n; ++i) {
      if (!less(entries_[i], entries_[i - 1])) continue;
      Entry tmp = std::move(entries_[i]);
      std::size_t j = i;
      // An entry moves left only past strictly greater keys. Equal keys therefore keep their
      // document order, which the pass below needs to find the last one.
      for (; j > 0 && less(tmp, entries_[j - 1]); --j) entries_[j] = std::move(entries_[j - 1]);
      entries_[j] = std::move(tmp);
    }
  } else {
    std::stable_sort(entries_.begin(), entries_.end(), less);
  }
  // Keep the last of each run of equal keys, in place.
  std::size_t out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Skips an entry whose right neighbour has the same key. For a=1, a=2, b=3 the first is
    // skipped, a=2 moves to slot 0, b=3 to slot 1, and the resize leaves two.
    if (i + 1 < n && entries_[i + 1].first == entries_[i].first) continue;
    if (out != i) entries_[out] = std::move(entries_[i]);
    ++out;
  }
  entries_.resize(out);
}

// Only null is turned into an object; on any other kind as_object throws.
Value& Value::operator[](std::string_view key) {
  if (is_null()) v_ = Object{};
  return as_object()[key];
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  return as_object().find(key);
}

void Value::push_back(Value v) {
  if (is_null()) v_ = Array{};
  as_array().push_back(std::move(v));
}

void print_to(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::null: out += "null"; return;
    case Kind::boolean: out += v.as_bool() ? "true" : "false"; return;
    case Kind::unsigned_int: {
      // 24 bytes hold the longest 64-bit integer, 20 characters with or without a sign, so the
      // result's error code is not examined.
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.as_uint());
      out.append(buf, r.ptr);
      return;
    }
    case Kind::signed_int: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.as_int());
      out.append(buf, r.ptr);
      return;
    }
    case Kind::floating: write_double(out, v.as_double()); return;
    case Kind::string: write_escaped_string(out, v.as_string()); return;
    case Kind::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.as_array()) {
        if (!first) out += ',';
        first = false;
        print_to(e, out);
      }
      out += ']';
      return;
    }
    case Kind::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.as_object()) {
        if (!first) out += ',';
        first = false;
        write_escaped_string(out, k);
        out += ':';
        print_to(e, out);
      }
      out += '}';
      return;
    }
  }
}

std::string print(const Value& v) {
  std::string out;
  print_to(v, out);
  return out;
}

}  // namespace corvane::core::json
