#pragma once
// The share tools' own words and checks: the length rule of every shared text
// (ellipsize_utf16), the picture check, the title of a chart's share, the share id, and
// the tool errors that cloud failures become. Pure functions (the two error mappings also
// write a log line), safe from any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <expected>

#include "host/tool_error.hpp"
#include "runtime/cloud/cloud_error.hpp"
#include "runtime/cloud/cloud_records.hpp"
#include "runtime/share/share_records.hpp"

namespace corvane::runtime::share {

inline constexpr std::string_view kSignInToShare = "Sign in to Corvane to share.";
inline constexpr std::size_t kChartTitleUnits = 120;
// A picture's largest side, and its largest size once decoded (8 MiB).
inline constexpr std::uint32_t kPictureSide = 16'384;
inline constexpr std::size_t kPictureBytes = std::size_t{8} << 20;

// The error of a share tool called while signed out: unavailable, retryable (the user can
// sign in and try again).
host::ToolErrorInfo signed_out_error();

// `text` trimmed of Unicode white space; when longer than `max_units` UTF-16 code units
// (two for a character outside the Basic Multilingual Plane), the whole characters that
// fit in max_units - 1 units and "…". Never longer than max_units units; max_units >= 1.
std::string ellipsize_utf16(std::string_view text, std::size_t max_units);
// The length of `text` in UTF-16 code units (a malformed byte counts as one).
std::size_t utf16_units(std::string_view text);

// The picture as it is uploaded (its declared type and its base64 text as given), or the
// first check it fails: type, size, base64, 8 MiB, signature. Nothing of it is decoded
// beyond what the checks need.
std::expected<cloud::FeedbackScreenshot, host::ToolErrorInfo> check_share_picture(const ShareImageInput& image);

// The instrument and the timeframe, each trimmed and redacted, the empty ones left out,
// joined by " · " and cut at 120 units; "Chart" when none is left.
std::string chart_share_title(const std::optional<std::string>& instrument,
                              const std::optional<std::string>& timeframe);

// The trimmed id when it is a share id (a non-empty run of ASCII letters and digits),
// else the error "that is not a share id".
std::expected<std::string, host::ToolErrorInfo> share_id(std::string_view given);

// The tool error of a failed share create, list or delete. The refusals that are not
// about the session or a missing link are logged as a warning first.
host::ToolErrorInfo share_cloud_error(const cloud::CloudError& error);
// The tool error of a shared link that could not be fetched.
host::ToolErrorInfo share_open_error(const cloud::CloudError& error);
// "That link isn't a Corvane share." (invalid_input, no details): the answer to a link
// that is not this run's, or whose share does not read.
host::ToolErrorInfo not_a_share();
// The same answer after logging why at info; the why is never answered.
host::ToolErrorInfo link_refused(std::string_view why);

// The cloud's link as the tools answer it.
ShareLink share_link(cloud::SharedLink link);

}  // namespace corvane::runtime::share
