/*
 * Changes the case of UTF-8 text through ICU, whose case mapping works on UTF-16: the text is
 * widened, mapped and narrowed again. Each ICU step runs twice, first without a buffer to learn
 * the length and then into a string of that size. The name comparison trims both sides before
 * lower-casing them.
 */
#include "core/unicode_case.hpp"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>

#include "core/text.hpp"

namespace corvane::core {
namespace {

// The length of an ICU string argument: our texts never come near INT32_MAX, and one
// that did would be refused by ICU rather than cut.
int32_t icu_length(std::size_t n) { return n > static_cast<std::size_t>(INT32_MAX) ? -1 : static_cast<int32_t>(n); }

// Malformed input is replaced with U+FFFD instead of failing the call. A conversion that still
// fails gives an empty string.
std::u16string to_utf16(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t need = 0;
  u_strFromUTF8WithSub(nullptr, 0, &need, text.data(), icu_length(text.size()), 0xFFFD, nullptr, &status);
  std::u16string out(static_cast<std::size_t>(need), u'\0');
  // The sizing call leaves a buffer-overflow error in status, and ICU functions do nothing when
  // entered with a failure, so it must be cleared before the second call.
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), need, nullptr, text.data(), icu_length(text.size()),
                       0xFFFD, nullptr, &status);
  return U_SUCCESS(status) ? out : std::u16string();
}

std::string to_utf8(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t need = 0;
  const auto* src = reinterpret_cast<const UChar*>(text.data());
  u_strToUTF8(nullptr, 0, &need, src, icu_length(text.size()), &status);
  std::string out(static_cast<std::size_t>(need), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), need, nullptr, src, icu_length(text.size()), &status);
  return U_SUCCESS(status) ? out : std::string();
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  if (text.empty()) return {};
  std::u16string wide = to_utf16(text);
  // The root locale: the language-neutral mappings, not Turkish or Lithuanian rules.
  UErrorCode status = U_ZERO_ERROR;
  const auto* src = reinterpret_cast<const UChar*>(wide.data());
  // The length has to be asked for, not taken from `wide`: U+0130 lower-cases to two units, i and
  // U+0307.
  const int32_t need = u_strToLower(nullptr, 0, src, icu_length(wide.size()), "", &status);
  std::u16string lower(static_cast<std::size_t>(need), u'\0');
  status = U_ZERO_ERROR;
  u_strToLower(reinterpret_cast<UChar*>(lower.data()), need, src, icu_length(wide.size()), "", &status);
  // When the mapping fails, the caller gets the input back unchanged.
  if (U_FAILURE(status)) return std::string(text);
  return to_utf8(lower);
}

std::string unicode_upper(std::string_view text) {
  if (text.empty()) return {};
  std::u16string wide = to_utf16(text);
  UErrorCode status = U_ZERO_ERROR;
  const auto* src = reinterpret_cast<const UChar*>(wide.data());
  // Upper-casing can lengthen the text: the single unit ß becomes the two units SS.
  const int32_t need = u_strToUpper(nullptr, 0, src, icu_length(wide.size()), "", &status);
  std::u16string upper(static_cast<std::size_t>(need), u'\0');
  status = U_ZERO_ERROR;
  u_strToUpper(reinterpret_cast<UChar*>(upper.data()), need, src, icu_length(wide.size()), "", &status);
  if (U_FAILURE(status)) return std::string(text);
  return to_utf8(upper);
}

bool names_equal(std::string_view a, std::string_view b) {
  return unicode_lower(trim_unicode_whitespace(a)) == unicode_lower(trim_unicode_whitespace(b));
}

}  // namespace corvane::core
