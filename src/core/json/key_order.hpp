#pragma once
// Text in key order: one text writer at a time on a thread may be asked to write every
// object's keys in byte order, so that its text is the one the value tree of the same
// value prints. Records then give their fields in key order (declare.cpp), and the writer
// checks every key against the one before it in its object: a key that does not come
// after it (a codec with an order of its own, or a key given twice) is noted, and that
// text is not the tree's.
//
//   std::string out;
//   Writer w(out);
//   {
//     KeyOrderScope scope(w);
//     Codec<T>::write(w, v);
//     if (scope.out_of_order()) ...   // write the tree instead
//   }
//
// The scope belongs to the thread that made it and to that one writer: other writers,
// also those a codec makes inside the write, keep their own order.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::core::json {

class Writer;

class KeyOrderScope {
 public:
  explicit KeyOrderScope(const Writer& w);
  ~KeyOrderScope();
  KeyOrderScope(const KeyOrderScope&) = delete;
  KeyOrderScope& operator=(const KeyOrderScope&) = delete;

  bool out_of_order() const { return out_of_order_; }

  // The writer's hooks.
  void open_object();
  void note_key(std::string_view k);
  void close_object();

 private:
  struct LastKey {
    std::string key;
    bool keyed = false;  // false until the object's first key
  };
  const Writer* writer_;
  KeyOrderScope* outer_;
  std::vector<LastKey> last_keys_;  // kept past each object, so the strings are reused
  std::size_t open_ = 0;
  bool out_of_order_ = false;
};

namespace detail {
extern thread_local KeyOrderScope* key_order_scope;
extern thread_local const Writer* key_order_writer;
}  // namespace detail

// The scope open for `w` on this thread, or null.
inline KeyOrderScope* key_order_of(const Writer& w) {
  return detail::key_order_writer == &w ? detail::key_order_scope : nullptr;
}

}  // namespace corvane::core::json
