#pragma once
// The texts the trade pulls, the saved-trades tools and the coverage card answer with,
// in one place. Templates are filled with fmt at the call site, in the order the
// comment names.
#include <string_view>

namespace corvane::market::pull_text {

// The pull id as asked.
inline constexpr std::string_view kNoPull = "no pull {}; market.list_pulls lists them";
// What the saved-trades and pull tools answer in a runtime without a tick store.
inline constexpr std::string_view kNoTickStore = "this runtime saves no trades: it keeps its data in memory";
// What the replay tools answer in a runtime without a tick store.
inline constexpr std::string_view kNoSavedTrades = "this runtime keeps no saved trades";

}  // namespace corvane::market::pull_text

namespace corvane::market::pull_text {

// Card notes: the connection's label.
inline constexpr std::string_view kOlderThanKept = "older than {} keeps";
inline constexpr std::string_view kNotAllSent = "{} has not sent all of it yet";
inline constexpr std::string_view kSessionStillOpen = "today's session is still open";
inline constexpr std::string_view kDidNotSendRetrying = "{} did not send it; trying again";
inline constexpr std::string_view kDidNotSend = "{} did not send it";
// A connection id that names no registered connection.
inline constexpr std::string_view kTheConnection = "the connection";
// Card actions.
inline constexpr std::string_view kCancel = "Cancel";
inline constexpr std::string_view kResume = "Resume";
inline constexpr std::string_view kDownloadOneDay = "Download 1 day";
// The number of days.
inline constexpr std::string_view kDownloadDays = "Download {} days";
inline constexpr std::string_view kCheckAgain = "Check again";

// Tool refusals. The folder as the caller wrote it.
inline constexpr std::string_view kDirNotAbsolute = "dir must be an absolute path: {}";
inline constexpr std::string_view kNoTradingDay = "the range has no trading day";
// The error's text.
inline constexpr std::string_view kNotPruned = "old saved trades were not pruned: {}";

// One-line summaries of the tools' answers.
// The number of files, the folder.
inline constexpr std::string_view kExportSummary = "{} files · {}";
// Days with every print saved, days that ended, days missing 1-minute bars.
inline constexpr std::string_view kCoverageSummary = "prints {} of {} days · bars missing {}";
// The pull id, its days, those saved.
inline constexpr std::string_view kEstimateSummary = "{} · {} days · {} saved";
// The pulls listed.
inline constexpr std::string_view kListPullsSummary = "{} pulls";
// The saved contracts, the store's size on disk.
inline constexpr std::string_view kSavedTradesSummary = "{} contracts · {} bytes";
// The pull id, its trading days.
inline constexpr std::string_view kPullTradesSummary = "{} · {} trading days";

}  // namespace corvane::market::pull_text
