/*
 * Serves the pull reading interface from a value tree already in memory. next_ points at the value
 * the next read call takes, and frames_ holds the open containers, each with the index of its next
 * child. A reader opens a container, calls next_key or next_element to move next_ onto a child,
 * reads that child, and closes the container when done. The source keeps pointers into the tree,
 * so the tree must outlive it and stay unchanged. Enum words and tagged unions are resolved here
 * too, the latter by splitting off the tag and handing back the rest as a new body.
 */
#include "core/json/value_source.hpp"

#include "core/json/messages.hpp"

namespace corvane::core::json {
namespace {

void normalize_deep(Value& v) {
  if (v.is_array()) {
    for (auto& e : v.as_array()) normalize_deep(e);
  } else if (v.is_object()) {
    // Repeats are dropped before descending, so only the surviving members are normalized in turn.
    v.as_object().normalize();
    for (auto& [k, e] : v.as_object()) normalize_deep(e);
  }
}

// The first text of `v` (a string or a key, at any depth) longer than `limit` bytes.
const std::string* longer_text(const Value& v, std::size_t limit) {
  // A text of exactly the limit passes; only a longer one is reported.
  if (v.is_string()) return v.as_string().size() > limit ? &v.as_string() : nullptr;
  if (v.is_array()) {
    for (const auto& e : v.as_array())
      if (const auto* t = longer_text(e, limit)) return t;
  } else if (v.is_object()) {
    for (const auto& [k, e] : v.as_object()) {
      if (k.size() > limit) return &k;
      if (const auto* t = longer_text(e, limit)) return t;
    }
  }
  return nullptr;
}

}  // namespace

Scalar scalar_of(const Value& v) {
  Scalar s;
  s.kind = v.kind();
  switch (v.kind()) {
    case Kind::boolean: s.boolean = v.as_bool(); break;
    case Kind::unsigned_int: s.u = v.as_uint(); break;
    case Kind::signed_int: s.i = v.as_int(); break;
    case Kind::floating: s.d = v.as_double(); break;
    case Kind::string: s.text = v.as_string(); break;
    // Null, arrays and objects carry their kind alone, which is what the type error messages below
    // are built from.
    default: break;
  }
  return s;
}

Result<Scalar> ValueSource::scalar() {
  // Only a string is measured. A container is not refused here: it comes back as a bare kind, and
  // the caller decides whether that kind fits.
  if (next_->is_string())
    if (auto e = over_limit(next_->as_string().size())) return std::unexpected(std::move(*e));
  return scalar_of(*next_);
}

Status ValueSource::begin_object() {
  if (!next_->is_object()) return std::unexpected(invalid_type_here(msg::kExpectMap));
  // next_ stays on the container itself until next_key moves it to a member.
  frames_.push_back({next_, 0});
  return {};
}

// Needs an object frame on top of the stack. At the end it answers false and leaves both key and
// next_ as they were.
Result<bool> ValueSource::next_key(std::string_view& key) {
  Frame& f = frames_.back();
  const Object& o = f.container->as_object();
  if (f.index >= o.size()) return false;
  const auto& e = o.begin()[f.index++];
  if (auto too_long = over_limit(e.first.size())) return std::unexpected(std::move(*too_long));
  // The key is a view of the tree's own string, not a copy.
  key = e.first;
  next_ = &e.second;
  return true;
}

Status ValueSource::end_object() {
  // Drops the frame without comparing its index with the size, unlike end_array.
  frames_.pop_back();
  return {};
}

Status ValueSource::begin_array() {
  if (!next_->is_array()) return std::unexpected(invalid_type_here(msg::kExpectSequence));
  frames_.push_back({next_, 0});
  return {};
}

Result<bool> ValueSource::next_element() {
  Frame& f = frames_.back();
  const auto& a = f.container->as_array();
  if (f.index >= a.size()) return false;
  next_ = &a[f.index++];
  return true;
}

Status ValueSource::end_array(std::size_t) {
  // Copied, because the pop would leave a reference dangling.
  Frame f = frames_.back();
  frames_.pop_back();
  const std::size_t len = f.container->as_array().size();
  // The frame's own index tells how many elements were handed out, so the argument is not used.
  // With three elements and two taken, 2 differs from 3 and the array is refused as too long; the
  // two errors differ only in how they word the expectation.
  if (f.index == len) return {};
  if (is_body()) {
    return std::unexpected(Error(msg::invalid_length(len, msg::elements_in_sequence(f.index))));
  }
  return std::unexpected(Error(msg::invalid_length(len, msg::kExpectFewerInArray)));
}

Result<Value> ValueSource::take_value() {
  // A limit of 0 means none. Otherwise the whole subtree, keys included, is searched before
  // anything is copied.
  if (text_limit() != 0)
    if (const auto* t = longer_text(*next_, text_limit())) return std::unexpected(*over_limit(t->size()));
  Value v = *next_;
  // A body may hold members in document order with repeats, so the copy is sorted and merged at
  // every depth; the source tree stays as it is.
  if (is_body()) normalize_deep(v);
  return v;
}

// Answers the word's index in the list. The word may be a plain string, the single key of a map
// with empty content, or, in some bodies, the index itself.
Result<std::size_t> ValueSource::read_word(const WordList& words) {
  const Value& v = *next_;
  if (v.is_string()) {
    if (auto e = over_limit(v.as_string().size())) return std::unexpected(std::move(*e));
    int idx = words.find(v.as_string());
    if (idx < 0) return std::unexpected(Error(msg::unknown_variant(v.as_string(), words.words)));
    return static_cast<std::size_t>(idx);
  }
  if (v.is_object()) {
    const Object& o = v.as_object();
    // Counts stored entries, so in a body not yet normalized a repeated key makes two and is
    // refused.
    if (o.size() != 1) {
      return std::unexpected(Error(msg::invalid_value(msg::kFoundMap, msg::kExpectSingleKeyMap)));
    }
    const auto& [word, content] = *o.begin();
    if (auto e = over_limit(word.size())) return std::unexpected(std::move(*e));
    int idx = words.find(word);
    if (idx < 0) return std::unexpected(Error(msg::unknown_variant(word, words.words)));
    // With a word "a", {"a":null} is accepted everywhere, {"a":{}} only where the source accepts
    // an empty object as a unit.
    bool unit = content.is_null() ||
                (unit_accepts_empty() && content.is_object() && content.as_object().empty());
    if (!unit) {
      return std::unexpected(Error(msg::invalid_type(msg::describe(scalar_of(content)), msg::kExpectUnit)));
    }
    return static_cast<std::size_t>(idx);
  }
  // A body taken over by value holds what the text gave; the word of an enum that allows
  // it may stand there as its variant index (a lock span's {"kind":"session","session":1}).
  if (words.index_in_body && unit_accepts_empty() && v.kind() == Kind::unsigned_int) {
    // Valid indexes run from 0 to one below the word count: with three words, 3 is refused.
    if (v.as_uint() >= words.words.size()) {
      return std::unexpected(
          Error(msg::invalid_value(msg::describe(scalar_of(v)), msg::variant_index(words.words.size()))));
    }
    return static_cast<std::size_t>(v.as_uint());
  }
  return std::unexpected(Error(msg::invalid_type(msg::describe(scalar_of(v)), msg::kExpectStringOrMap)));
}

Result<std::size_t> ValueSource::tag_index(const Value& tag, const WordList& words) {
  if (tag.is_string()) {
    if (auto e = over_limit(tag.as_string().size())) return std::unexpected(std::move(*e));
    int idx = words.find(tag.as_string());
    if (idx < 0) return std::unexpected(Error(msg::unknown_variant(tag.as_string(), words.words)));
    return static_cast<std::size_t>(idx);
  }
  // An integer tag counts as an index in a body alone; unlike read_word, this does not ask the
  // word list for leave.
  if (is_body() && tag.kind() == Kind::unsigned_int) {
    if (tag.as_uint() >= words.words.size()) {
      return std::unexpected(Error(msg::invalid_value(msg::describe(scalar_of(tag)),
                                                      msg::variant_index(words.words.size()))));
    }
    return static_cast<std::size_t>(tag.as_uint());
  }
  return std::unexpected(
      Error(msg::invalid_type(msg::describe(scalar_of(tag)), msg::kExpectVariantIdentifier)));
}

// Splits a tagged value into the variant's index, which is returned, and the remaining content,
// left in body. With the tag key "kind", {"kind":"session","session":1} gives the index of
// "session" and the body {"session":1}. On an error body is not touched.
Result<std::size_t> ValueSource::read_tagged(std::string_view tag_key,
                                              std::string_view union_expected,
                                              const WordList& words, Value& body) {
  const Value& v = *next_;
  if (v.is_object()) {
    Object rest;
    bool have_tag = false;
    std::size_t variant = 0;
    // The tag may stand at any position, and the loop runs on after finding it so that a second
    // one is noticed.
    for (const auto& [k, e] : v.as_object()) {
      if (k == tag_key) {
        if (have_tag) return std::unexpected(Error(msg::duplicate_field(tag_key)));
        auto idx = tag_index(e, words);
        if (!idx) return idx;
        have_tag = true;
        variant = *idx;
        continue;
      }
      // Keeps the order and repeats of the other members, so the new body is not yet a sorted
      // object; take_value on a body source normalizes its copy.
      rest.append_unsorted(k, e);
    }
    if (!have_tag) return std::unexpected(Error(msg::missing_field(tag_key)));
    body = Value(std::move(rest));
    return variant;
  }
  if (v.is_array()) {
    const auto& a = v.as_array();
    // In array form the tag is the first element, so an empty array counts as a missing tag.
    if (a.empty()) return std::unexpected(Error(msg::missing_field(tag_key)));
    auto idx = tag_index(a[0], words);
    if (!idx) return idx;
    // The tag is cut off and later elements move down one place: ["session",1] leaves [1].
    body = Value(Value::Array(a.begin() + 1, a.end()));
    return idx;
  }
  return std::unexpected(Error(msg::invalid_type(msg::describe(scalar_of(v)), union_expected)));
}

}  // namespace corvane::core::json
