/*
 * Scopes on a thread form a chain through `outer_`, with the innermost published in two
 * thread-locals, so they must end in reverse order of creation.
 */
#include "core/json/key_order.hpp"

namespace corvane::core::json {

namespace detail {
thread_local KeyOrderScope* key_order_scope = nullptr;
thread_local const Writer* key_order_writer = nullptr;
}  // namespace detail

KeyOrderScope::KeyOrderScope(const Writer& w) : writer_(&w), outer_(detail::key_order_scope) {
  detail::key_order_scope = this;
  detail::key_order_writer = writer_;
}

KeyOrderScope::~KeyOrderScope() {
  detail::key_order_scope = outer_;
  detail::key_order_writer = outer_ ? outer_->writer_ : nullptr;
}

void KeyOrderScope::open_object() {
  if (last_keys_.size() == open_) last_keys_.emplace_back();
  // The slot may still hold a key from an earlier object at this depth; clearing `keyed` keeps it
  // out of the comparison.
  last_keys_[open_++].keyed = false;
}

void KeyOrderScope::note_key(std::string_view k) {
  if (open_ == 0) return;
  LastKey& last = last_keys_[open_ - 1];
  // Strictly ascending: "a" then "a" is noted, as is "b" then "a".
  if (last.keyed && !(std::string_view(last.key) < k)) out_of_order_ = true;
  last.key.assign(k);
  last.keyed = true;
}

void KeyOrderScope::close_object() {
  if (open_ > 0) --open_;
}

}  // namespace corvane::core::json
