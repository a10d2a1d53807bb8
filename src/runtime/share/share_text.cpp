/*
 * Shapes what the share tools accept and what they answer. Texts arrive as UTF-8 but are measured
 * in UTF-16 units, pictures and ids are checked before they go further, and cloud failures become
 * tool errors with fixed wording. The cloud's own error text goes to the log and stays out of the
 * answer.
 */
#include "runtime/share/share_text.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "core/unicode_space.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/redact_text.hpp"

namespace corvane::runtime::share {

namespace {

constexpr std::string_view kTarget = "corvane_runtime::share";
constexpr std::string_view kModuleTarget = "corvane_runtime::modules::share";
constexpr std::string_view kDeskTarget = "corvane_runtime::modules::share::desk";
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kUnreachable = "Corvane Cloud can\u2019t be reached. Try again in a moment.";
constexpr std::string_view kNotTaken = "Corvane Cloud couldn\u2019t take the share. Try again in a moment.";

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 3> kJpegSignature{0xFF, 0xD8, 0xFF};

host::ToolErrorInfo picture_refused(std::string message) {
  return host::ToolErrorInfo::invalid_input(std::move(message));
}

host::ToolErrorInfo error(host::ToolErrorCode code, std::string_view message, bool retryable) {
  return host::ToolErrorInfo(code, std::string(message)).with_retryable(retryable);
}

// The UTF-16 length of the character of `length` bytes that starts `text[pos]`.
std::size_t char_units(std::size_t length) { return length == 4 ? 2 : 1; }

// Spelled out as ranges so the result does not depend on the locale; bytes of a multi-byte UTF-8
// character match none of them.
bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

host::ToolErrorInfo signed_out_error() {
  return error(host::ToolErrorCode::unavailable, kSignInToShare, true);
}

// Walks character by character: four UTF-8 bytes make a surrogate pair, so an emoji of four bytes
// counts 2, while a euro sign of three bytes counts 1. The loop relies on utf8_char_length being
// at least 1 to move on.
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = core::utf8_char_length(text, pos);
    units += char_units(length);
    pos += length;
  }
  return units;
}

std::string ellipsize_utf16(std::string_view text, std::size_t max_units) {
  const std::string_view trimmed = core::trim_unicode_space(text);
  // Each UTF-8 byte is at most one UTF-16 unit, so a short text needs no count.
  if (trimmed.size() <= max_units || utf16_units(trimmed) <= max_units) return std::string(trimmed);
  // One unit is kept for the ellipsis. With max_units 4, "abcdef" has room for 3 and becomes
  // "abc…"; if the third character were a two-unit emoji, 2 + 2 would exceed 3 and the result
  // would be "ab…". The zero case keeps the unsigned subtraction from wrapping around.
  const std::size_t room = max_units == 0 ? 0 : max_units - 1;
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < trimmed.size()) {
    const std::size_t length = core::utf8_char_length(trimmed, pos);
    if (units + char_units(length) > room) break;
    units += char_units(length);
    pos += length;
  }
  std::string out(trimmed.substr(0, pos));
  out += kEllipsis;
  return out;
}

std::expected<cloud::FeedbackScreenshot, host::ToolErrorInfo> check_share_picture(const ShareImageInput& image) {
  // The type is compared exactly, so "image/jpg" and "IMAGE/PNG" are both refused.
  const bool png = image.type == "image/png";
  if (!png && image.type != "image/jpeg") return std::unexpected(picture_refused("the picture is not a PNG or JPEG"));
  // Both ends are allowed: 1 and 16,384 pass, 0 and 16,385 do not.
  const auto in_range = [](std::uint32_t side) { return side >= 1 && side <= kPictureSide; };
  if (!in_range(image.width) || !in_range(image.height))
    return std::unexpected(picture_refused("the picture's size is out of range"));
  auto bytes = core::b64_decode_strict(image.data);
  if (!bytes) return std::unexpected(picture_refused("the picture is not base64"));
  // This limit is on the decoded bytes; the base64 text itself is about a third longer.
  if (bytes->size() > kPictureBytes) return std::unexpected(picture_refused("the picture is larger than 8 MB"));
  const std::span<const std::uint8_t> signature = png ? std::span<const std::uint8_t>(kPngSignature)
                                                      : std::span<const std::uint8_t>(kJpegSignature);
  // The length test comes first because std::equal would otherwise read past the end of a very
  // short picture.
  if (bytes->size() < signature.size() || !std::equal(signature.begin(), signature.end(), bytes->begin()))
    return std::unexpected(picture_refused("the picture is not the type it says"));
  // The base64 text goes on as it was given; the decoded bytes served only the checks and end
  // here.
  return cloud::FeedbackScreenshot{image.type, image.data};
}

std::string chart_share_title(const std::optional<std::string>& instrument,
                              const std::optional<std::string>& timeframe) {
  std::string title;
  for (const auto* part : {&instrument, &timeframe}) {
    if (!*part) continue;
    // Each part is redacted whole, before the final cut, so the cut cannot shorten a text that
    // redaction still has to recognise.
    auto clean = redact_text({}, core::trim_unicode_space(**part));
    // Redaction may leave nothing but white space; skipping such a part avoids a dangling
    // separator. "NQ" and " 5m ", if redaction leaves them alone, give "NQ · 5m", and "NQ" alone
    // gives "NQ".
    if (core::trim_unicode_space(clean).empty()) continue;
    if (!title.empty()) title += " \u00b7 ";
    title += clean;
  }
  if (title.empty()) return "Chart";
  return ellipsize_utf16(title, kChartTitleUnits);
}

std::expected<std::string, host::ToolErrorInfo> share_id(std::string_view given) {
  const std::string_view id = core::trim_unicode_space(given);
  // The empty test is needed because all_of is true for an empty range. Spaces around the id are
  // trimmed, but one inside it, as in "ab 12", is refused.
  if (id.empty() || !std::all_of(id.begin(), id.end(), is_ascii_alnum))
    return std::unexpected(host::ToolErrorInfo::invalid_input("that is not a share id"));
  return std::string(id);
}

host::ToolErrorInfo share_cloud_error(const cloud::CloudError& failure) {
  using E = cloud::CloudError;
  // Same words as signed_out_error, but with permission_denied and not retryable.
  if (failure.is<E::NotSignedIn>() || failure.is<E::SessionEnded>())
    return error(host::ToolErrorCode::permission_denied, kSignInToShare, false);
  if (failure.is<E::Unreachable>()) return error(host::ToolErrorCode::unavailable, kUnreachable, true);
  if (failure.status() == 404) return error(host::ToolErrorCode::not_found, "That link is already gone.", false);
  log(kTarget)->warn("Corvane Cloud refused a share error={}", failure.text());
  // Whatever is left, such as a 500, is answered as retryable.
  return error(host::ToolErrorCode::unavailable, kNotTaken, true);
}

host::ToolErrorInfo not_a_share() {
  return error(host::ToolErrorCode::invalid_input, "That link isn\u2019t a Corvane share.", false);
}

host::ToolErrorInfo link_refused(std::string_view why) {
  log(kDeskTarget)->info("a shared link was refused why={}", why);
  return not_a_share();
}

host::ToolErrorInfo share_open_error(const cloud::CloudError& failure) {
  using E = cloud::CloudError;
  // Comes before the status test, so an answer that does not read is treated as a wrong link
  // whatever its status.
  if (failure.is<E::BadAnswer>()) return link_refused(failure.text());
  // A failure without a status counts as 0 and so not as a server error. A 503 is retryable; a 410
  // falls through to the link that no longer works.
  if (failure.is<E::Unreachable>() || failure.status().value_or(0) >= 500)
    return error(host::ToolErrorCode::unavailable, kUnreachable, true);
  log(kModuleTarget)->info("a shared link did not open error={}", failure.text());
  return error(host::ToolErrorCode::not_found, "That link doesn\u2019t work any more.", false);
}

ShareLink share_link(cloud::SharedLink link) {
  return {std::move(link.id), std::move(link.url), std::move(link.kind), std::move(link.title),
          std::move(link.created_at)};
}

}  // namespace corvane::runtime::share
