/*
 * Both functions walk the bytes with one shared decoder, so a string passes the check exactly when
 * its lossy copy comes out unchanged.
 */
#include "runtime/utf8.hpp"

namespace corvane::runtime {

namespace {

// Length of the valid UTF-8 sequence at `p`, or 0 when it is not one.
std::size_t sequence_at(const unsigned char* p, const unsigned char* end) {
  unsigned c = *p;
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned min;
  if ((c & 0xE0) == 0xC0) n = 1, min = 0x80, c &= 0x1F;
  else if ((c & 0xF0) == 0xE0) n = 2, min = 0x800, c &= 0x0F;
  else if ((c & 0xF8) == 0xF0) n = 3, min = 0x10000, c &= 0x07;
  else return 0;
  // Here n counts the bytes after the lead, so a sequence cut off by the end fails before they are
  // read.
  if (static_cast<std::size_t>(end - p) <= n) return 0;
  for (std::size_t i = 1; i <= n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  // Overlong forms fail here too: C0 80 decodes to 0, below its min of 0x80.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    auto n = sequence_at(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    auto n = sequence_at(p, end);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Stepping one byte keeps a valid byte after a bad one; a trailing E2 82 becomes two U+FFFD.
      ++p;
    } else {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    }
  }
  return out;
}

}  // namespace corvane::runtime
