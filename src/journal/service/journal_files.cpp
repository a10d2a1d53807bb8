// The files of trades and days: images and PDFs kept in the data directory's blob store
// (content-addressed; the same bytes are stored once), one journal row per attached file.
// A file name is only a label: it never names a path.
#include <mutex>

#include "core/base64.hpp"
#include "core/generated_id.hpp"
#include "core/text.hpp"
#include "core/unicode_space.hpp"
#include "journal/messages.hpp"
#include "journal/model/edits.hpp"
#include "journal/service/journal_service.hpp"

namespace corvane::journal {

namespace {

// Compared with the decoded bytes, not with the longer base64 text.
constexpr std::size_t kMaxFileBytes = kMaxAttachmentBytes;
constexpr std::size_t kMaxFileNameChars = 200;
constexpr std::string_view kBlobSource = "journal";

std::unexpected<host::ToolErrorInfo> refuse(host::ToolErrorCode code, std::string_view message) {
  return std::unexpected(host::ToolErrorInfo(code, std::string(message)));
}

std::unexpected<host::ToolErrorInfo> internal(const store::StoreError& error) {
  return refuse(host::ToolErrorCode::internal, error.to_string());
}

// Marked retryable, unlike the other refusals here. Adding and reading a file need the blob store;
// deleting a row does not.
std::unexpected<host::ToolErrorInfo> no_data_directory() {
  return std::unexpected(
      host::ToolErrorInfo(host::ToolErrorCode::unavailable, std::string(msg::kFilesNeedDataDir)).with_retryable(true));
}

// A calendar date written exactly YYYY-MM-DD.
std::optional<core::CalendarDate> read_day_key(std::string_view text) {
  // The length is tested first, so the fixed positions read here and below are in range.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  // The shape alone would let a month of 13 through; whether the digits form a date is left to the
  // parser.
  auto date = core::CalendarDate::parse(text);
  if (!date) return std::nullopt;
  return *date;
}

// The first `max_chars` characters (Unicode scalars; a malformed byte counts as one).
std::string first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  // Steps over whole characters, so the cut never splits a multi-byte one. A shorter text comes
  // back whole.
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) pos += core::utf8_char_length(text, pos);
  return std::string(text.substr(0, pos));
}

}  // namespace

// Runs every check before the first write, then stores the bytes, the row and the count in memory,
// in that order. A refused call therefore leaves nothing behind.
std::expected<AttachmentInfo, host::ToolErrorInfo> JournalService::add_attachment(const AddAttachmentInput& input) {
  if (!blobs_) return no_data_directory();
  // Lowered once for the test and for storing: "IMAGE/PNG" is accepted and kept as "image/png".
  const std::string media_type = core::ascii_lower(input.media_type);
  if (!media_type.starts_with("image/") && media_type != "application/pdf")
    return refuse(host::ToolErrorCode::invalid_input, msg::kImagesAndPdfsOnly);
  const auto bytes = core::b64_decode(input.data_base64);
  if (!bytes) return refuse(host::ToolErrorCode::invalid_input, msg::kNotBase64);
  // An empty file gets the same refusal as one over the limit.
  if (bytes->empty() || bytes->size() > kMaxFileBytes)
    return refuse(host::ToolErrorCode::invalid_input, msg::kFileTooLarge);

  std::string owner_kind;
  std::string owner_id;
  // Exactly one owner must be named: both a trade and a date, or neither, end in the last branch.
  if (input.trade_id && !input.date) {
    if (!trade_exists(*input.trade_id))
      return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::not_found, msg::no_trade(*input.trade_id)));
    owner_kind = "trade";
    owner_id = *input.trade_id;
  } else if (input.date && !input.trade_id) {
    const auto date = read_day_key(*input.date);
    if (!date) return refuse(host::ToolErrorCode::invalid_input, msg::kAttachmentDate);
    owner_kind = "day";
    // Written from the parsed date in the same form as the key get_day lists attachments by, so
    // the day view finds the file.
    owner_id = date->to_string();
  } else {
    return refuse(host::ToolErrorCode::invalid_input, msg::kTradeOrDate);
  }

  // The bytes go in before the row, so no row is written for bytes that failed to store.
  auto blob = blobs_->put(*bytes, media_type, kBlobSource);
  if (!blob) return internal(blob.error());
  AttachmentInfo info;
  info.id = core::new_prefixed_id("file-");
  info.filename = first_chars(input.filename, kMaxFileNameChars);
  info.media_type = media_type;
  info.size = bytes->size();
  info.caption = input.caption;
  info.created_at = wall_->utc_now();
  if (auto added = repo_.add_attachment(owner_kind, owner_id, blob->sha256, info); !added)
    return internal(added.error());

  std::vector<std::string> trade_ids;
  // Only trades have a count in memory; a day's files are read from the store by get_day. A
  // trade's first file starts its count from 0.
  if (owner_kind == "trade") {
    std::unique_lock lock(mutex_);
    ++state_.attachment_counts[owner_id];
    trade_ids.push_back(owner_id);
  }
  mark_edited(std::move(trade_ids));
  return info;
}

// Reads in two steps: the row gives the label and the hash, and the hash finds the bytes in the
// blob store.
std::expected<AttachmentData, host::ToolErrorInfo> JournalService::get_attachment(std::string_view attachment_id) {
  if (!blobs_) return no_data_directory();
  auto row = repo_.get_attachment(attachment_id);
  if (!row) return internal(row.error());
  // The outer test was for a failed read; this one is for a read that worked and found no row.
  if (!*row)
    return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::not_found, msg::no_file(attachment_id)));
  auto bytes = blobs_->get((*row)->sha256);
  if (!bytes) return internal(bytes.error());
  return AttachmentData{std::move((*row)->info), core::b64_encode(std::span<const std::uint8_t>(*bytes))};
}

// Removes the row and leaves the blob alone, since equal bytes are stored once and another row may
// still point to them.
std::expected<Changed, host::ToolErrorInfo> JournalService::delete_attachment(std::string_view attachment_id) {
  auto row = repo_.get_attachment(attachment_id);
  if (!row) return internal(row.error());
  if (!*row)
    return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::not_found, msg::no_file(attachment_id)));
  if (auto deleted = repo_.delete_attachment(attachment_id); !deleted) return internal(deleted.error());
  // Read afresh rather than counted down, so the code need not know whether the owner was a trade
  // or a day. The read comes before the lock, which then covers only the swap.
  auto counts = repo_.trade_attachment_counts();
  if (!counts) return internal(counts.error());
  {
    std::unique_lock lock(mutex_);
    state_.attachment_counts = std::move(*counts);
  }
  mark_edited({});
  return Changed{1};
}

}  // namespace corvane::journal
