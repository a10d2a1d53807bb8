/*
 * Checks the plain functions behind sharing: cutting text to a length, vetting a picture, making a
 * chart title, checking a share id and wording cloud errors. Each test is a table run through one
 * function, with the row traced so that a failure names its case. Lengths are counted in UTF-16
 * units throughout, so an emoji costs two units while taking four bytes in these strings. The two
 * error tables cover different moments, managing one's own links and opening a link, and give the
 * same cloud error different words.
 */
#include "runtime/share/share_text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base64.hpp"

namespace corvane::runtime::share {
namespace {

using host::ToolErrorCode;

// Zero bytes with the PNG signature laid over the start. Both the replaced range and the signature
// are cut to the requested size, so the result has exactly that many bytes even below eight.
std::string png_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  const std::string signature = "\x89PNG\r\n\x1a\n";
  bytes.replace(0, std::min(size, signature.size()), signature.substr(0, std::min(size, signature.size())));
  return bytes;
}

// The mark itself takes one unit, so a limit of 4 leaves three for text. In "ab", emoji, "cd" the
// emoji would end at unit 4, so it is dropped whole and the result is only three units long. Outer
// spaces go before measuring, which is why "  abcd \n" fits uncut.
TEST(EllipsizeUtf16, CutsOnCharacterBoundariesWithinTheUnits) {
  const std::string emoji = "\U0001F600";  // two units
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  } cases[] = {
      {"abcdef", 4, "abc\u2026"},
      {"abcd", 4, "abcd"},
      {"  abcd \n", 4, "abcd"},
      {"ab" + emoji + "cd", 4, "ab\u2026"},       // the emoji would need units 3 and 4
      {"a" + emoji + "cdef", 4, "a" + emoji + "\u2026"},
      {emoji + emoji, 4, emoji + emoji},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9", 4, "\u00e9\u00e9\u00e9\u2026"},  // two bytes, one unit each
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = ellipsize_utf16(c.text, c.max);
    EXPECT_EQ(got, c.want);
    // Measured as well as compared, so a wrong expectation in the table cannot hide a result over
    // the limit.
    EXPECT_LE(utf16_units(got), c.max);
  }
}

// Rows with two faults fix the order of the checks: a GIF of size 0 by 0 is refused for its type,
// and a width of 0 with unreadable data is refused for its size.
TEST(CheckSharePicture, ChecksInOrderAndKeepsTheTextAsGiven) {
  // 64 bytes leave one over after groups of three, so the text ends in "==". The row without
  // padding depends on that: with a multiple of three, find would return npos and substr would
  // keep the whole, valid text.
  const std::string png = core::b64_encode(png_bytes(64));
  const std::string jpeg = core::b64_encode(std::string("\xFF\xD8\xFF\xE0", 4) + std::string(60, 'x'));
  // The limit counts decoded bytes, not the base64 text, which is about a third longer. This one
  // sits exactly on it and the next is a single byte over.
  const std::string largest = core::b64_encode(png_bytes(kPictureBytes));
  const std::string over = core::b64_encode(png_bytes(kPictureBytes + 1));
  // In the trailing bits row, "Ggp=" stands for two bytes, 16 of its 18 bits. The last letter, p,
  // is 41, or 101001, so the two spare bits are 01 and not zero, and the text is refused although
  // many decoders would take it.
  struct Case {
    const char* what;
    ShareImageInput image;
    // Empty means the picture must be accepted.
    std::optional<std::string> refused;
  } cases[] = {
      {"png", {"image/png", png, 10, 10}, std::nullopt},
      {"jpeg", {"image/jpeg", jpeg, 10, 10}, std::nullopt},
      {"largest sides", {"image/png", png, 16'384, 16'384}, std::nullopt},
      {"exactly 8 MiB", {"image/png", largest, 10, 10}, std::nullopt},
      {"capitals", {"IMAGE/PNG", png, 10, 10}, "the picture is not a PNG or JPEG"},
      {"gif, whatever its size", {"image/gif", png, 0, 0}, "the picture is not a PNG or JPEG"},
      {"no width", {"image/png", "not base64!", 0, 10}, "the picture's size is out of range"},
      {"too wide", {"image/png", png, 16'385, 10}, "the picture's size is out of range"},
      {"too high", {"image/png", png, 10, 16'385}, "the picture's size is out of range"},
      {"a line break", {"image/png", png.substr(0, 8) + "\n" + png.substr(8), 10, 10}, "the picture is not base64"},
      {"no padding", {"image/png", png.substr(0, png.find('=')), 10, 10}, "the picture is not base64"},
      {"url alphabet", {"image/png", "iVBORw0KGgo-", 10, 10}, "the picture is not base64"},
      {"trailing bits", {"image/png", "iVBORw0KGgp=", 10, 10}, "the picture is not base64"},
      {"one byte over", {"image/png", over, 10, 10}, "the picture is larger than 8 MB"},
      {"png declared jpeg", {"image/jpeg", png, 10, 10}, "the picture is not the type it says"},
      {"shorter than the signature", {"image/png", core::b64_encode(std::string("\x89PN")), 10, 10},
       "the picture is not the type it says"},
      {"empty", {"image/png", "", 10, 10}, "the picture is not the type it says"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto checked = check_share_picture(c.image);
    if (!c.refused) {
      ASSERT_TRUE(checked.has_value()) << checked.error().message;
      EXPECT_EQ(checked->type, c.image.type);
      // An accepted picture keeps the caller's own base64 text, so what is shared later matches
      // what was handed in.
      EXPECT_EQ(checked->data, c.image.data);
      continue;
    }
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), host::ToolErrorInfo::invalid_input(*c.refused));
  }
}

// A part that is absent or blank is dropped together with the separator, and "Chart" stands in
// when both are gone. Links are redacted within a part before joining.
TEST(ChartShareTitle, JoinsTheKeptPartsAndCutsAt120Units) {
  using O = std::optional<std::string>;
  const std::string emoji = "\U0001F600";
  std::string emojis;
  // The limit of 120 leaves 119 units beside the mark. Fifty-nine emoji take 118; a sixtieth would
  // need 120, so one unit stays unused. The expected text is cut with substr, which counts bytes,
  // hence the multiplication by emoji.size().
  for (int i = 0; i < 70; ++i) emojis += emoji;  // 140 units
  struct Case {
    O instrument;
    O timeframe;
    std::string want;
  } cases[] = {
      {"NQZ6", "5m", "NQZ6 \u00b7 5m"},
      {"  NQZ6.CME ", "5m", "NQZ6.CME \u00b7 5m"},
      {std::nullopt, std::nullopt, "Chart"},
      {"  ", " \t", "Chart"},
      {std::nullopt, "5m", "5m"},
      {"NQZ6", std::nullopt, "NQZ6"},
      {"see https://example.com/x", "5m", "see [link] \u00b7 5m"},
      {std::string(200, 'A'), std::nullopt, std::string(119, 'A') + "\u2026"},
      {emojis, std::nullopt, emojis.substr(0, 59 * emoji.size()) + "\u2026"},  // 118 units and the mark
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const auto got = chart_share_title(c.instrument, c.timeframe);
    EXPECT_EQ(got, c.want);
    EXPECT_LE(utf16_units(got), kChartTitleUnits);
  }
}

TEST(ShareId, TakesTrimmedLettersAndDigitsOnly) {
  EXPECT_EQ(share_id(" abc123 "), "abc123");
  EXPECT_EQ(share_id("Ab9"), "Ab9");
  for (const char* bad : {"a-b", "a b", "", "   ", "a_b", "\u00e9t\u00e9", "abc/../x"}) {
    SCOPED_TRACE(bad);
    auto id = share_id(bad);
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error(), host::ToolErrorInfo::invalid_input("that is not a share id"));
  }
}

// Among answered errors only 404 has words of its own; 403 and 500 share one retryable message.
// Signing in is needed for the first two rows, so trying again unchanged is not offered. The
// cloud's own text, such as "connection refused", appears in neither the message nor the details.
TEST(ShareCloudError, MapsEachKindToItsWords) {
  using E = cloud::CloudError;
  struct Case {
    E error;
    ToolErrorCode code;
    std::string message;
    bool retryable;
  } cases[] = {
      {E{E::NotSignedIn{}}, ToolErrorCode::permission_denied, "Sign in to Corvane to share.", false},
      {E{E::SessionEnded{}}, ToolErrorCode::permission_denied, "Sign in to Corvane to share.", false},
      {E{E::Unreachable{"connection refused"}}, ToolErrorCode::unavailable,
       "Corvane Cloud can\u2019t be reached. Try again in a moment.", true},
      {E{E::Answered{404, "no such link"}}, ToolErrorCode::not_found, "That link is already gone.", false},
      {E{E::Answered{500, std::nullopt}}, ToolErrorCode::unavailable,
       "Corvane Cloud couldn\u2019t take the share. Try again in a moment.", true},
      {E{E::Answered{403, "no"}}, ToolErrorCode::unavailable,
       "Corvane Cloud couldn\u2019t take the share. Try again in a moment.", true},
      {E{E::BadAnswer{"missing field `id`"}}, ToolErrorCode::unavailable,
       "Corvane Cloud couldn\u2019t take the share. Try again in a moment.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.text());
    const auto got = share_cloud_error(c.error);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.message, c.message);
    EXPECT_EQ(got.retryable, c.retryable);
    EXPECT_FALSE(got.details.has_value());
  }
}

// Here NotSignedIn reads as a dead link, where share_cloud_error asks the user to sign in. A 502
// gets the same words as an unreachable cloud, and an answer that can't be read is blamed on the
// link as invalid input.
TEST(ShareOpenError, TellsAGoneLinkFromAnUnreachableCloud) {
  using E = cloud::CloudError;
  struct Case {
    E error;
    ToolErrorCode code;
    std::string message;
  } cases[] = {
      {E{E::Answered{404, std::nullopt}}, ToolErrorCode::not_found, "That link doesn\u2019t work any more."},
      {E{E::NotSignedIn{}}, ToolErrorCode::not_found, "That link doesn\u2019t work any more."},
      {E{E::Answered{502, std::nullopt}}, ToolErrorCode::unavailable,
       "Corvane Cloud can\u2019t be reached. Try again in a moment."},
      {E{E::Unreachable{"timed out"}}, ToolErrorCode::unavailable,
       "Corvane Cloud can\u2019t be reached. Try again in a moment."},
      {E{E::BadAnswer{"expected value"}}, ToolErrorCode::invalid_input, "That link isn\u2019t a Corvane share."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.text());
    const auto got = share_open_error(c.error);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.message, c.message);
    // The table needs no column for this: an error is retryable exactly when its code is
    // unavailable.
    EXPECT_EQ(got.retryable, c.code == ToolErrorCode::unavailable);
  }
}

}  // namespace
}  // namespace corvane::runtime::share
