#include "core/json/canonical.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

#include "core/json/writer.hpp"

namespace corvane::core::json {

void write_canonical_json(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.as_array()) {
        if (!first) out += ',';
        first = false;
        write_canonical_json(e, out);
      }
      out += ']';
      return;
    }
    case Kind::object: {
      // Objects already keep their keys sorted; sort defensively all the same.
      std::vector<const Object::Entry*> entries;
      entries.reserve(v.as_object().size());
      for (const auto& e : v.as_object()) entries.push_back(&e);
      std::stable_sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
        return std::string_view(a->first) < std::string_view(b->first);
      });
      out += '{';
      bool first = true;
      for (const auto* e : entries) {
        if (!first) out += ',';
        first = false;
        write_escaped_string(out, e->first);
        out += ':';
        write_canonical_json(e->second, out);
      }
      out += '}';
      return;
    }
    default: print_to(v, out); return;
  }
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string canonical_json_sha256(const Value& v) {
  std::string text;
  write_canonical_json(v, text);
  return sha256_hex(text);
}

}  // namespace corvane::core::json
