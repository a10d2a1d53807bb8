#pragma once
// The uploads of the analyst's messages: a plain folder (`agents/attachments` of the data
// directory) holding, per upload id, "{id}.data" (the bytes received so far),
// "{id}.json" (its `AttachmentMeta`, compact JSON) and ".{id}.json.tmp" (a record being
// replaced; renamed over the record once complete). No table and no cache: every call
// reads the files. Files are 0600, the folder 0700.
//
// Ids from outside pass `is_attachment_id` before any file name is built from them, so
// no input can name a file outside the folder.
//
// Pieces of one upload are serialised by a lock per id; the data file is cut back to the
// record's `received` before a piece is written, so a piece whose write or record update
// failed half-way leaves nothing that shifts the next piece.
//
// Threading: every call does blocking file work: run it on the blocking pool. Safe from
// any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/fwd.hpp"
#include "host/tool_error.hpp"
#include "protocol/agent/sessions.hpp"

namespace corvane::agent {

enum class AttachmentContent : std::uint8_t { image, pdf, text };
const core::json::Enum& json_decl(core::json::Tag<AttachmentContent>);

// The record of one upload. Whole: received == size_bytes and content set. Claimed:
// session set.
struct AttachmentMeta {
  std::string id;
  std::string name;
  std::string mime_type;
  std::uint64_t size_bytes = 0;
  protocol::AttachmentKind kind = protocol::AttachmentKind::file;
  std::uint64_t received = 0;
  std::optional<AttachmentContent> content;
  std::int64_t created_at = 0;  // Unix nanoseconds
  std::optional<std::string> session;

  bool whole() const { return received == size_bytes && content.has_value(); }
  protocol::Attachment to_attachment() const;
  friend bool operator==(const AttachmentMeta&, const AttachmentMeta&) = default;
};
const core::json::Record& json_decl(core::json::Tag<AttachmentMeta>);

// An upload of a message, read for the agent program.
struct ResolvedAttachment {
  protocol::Attachment attachment;
  std::string name;
  std::string mime_type;
  std::shared_ptr<const std::string> bytes;
  AttachmentContent content = AttachmentContent::text;
};

inline constexpr std::uint64_t kPieceBytes = 4ull << 20;
inline constexpr std::uint64_t kImageBytes = 10ull << 20;
inline constexpr std::uint64_t kFileBytes = 50ull << 20;
inline constexpr std::size_t kMessageAttachments = 100;
inline constexpr std::uint64_t kMessageImageBytes = 80ull << 20;
inline constexpr std::int64_t kUnclaimedLifeNs = 86'400'000'000'000;

// "att_" and 32 lower-case hexadecimal digits.
bool is_attachment_id(std::string_view text);
// image/png, image/jpeg (also for image/jpg), image/gif, image/webp; none for any other.
std::optional<std::string> canonical_image_type(std::string_view type);
// The display name of an upload: after its last "/" or "\", control characters dropped,
// at most 200 characters, trimmed; "attachment" when nothing is left.
std::string upload_name(std::string_view given);

class AttachmentStore {
 public:
  // Creates the folder and its parents (0700), makes an "agents" parent private too,
  // and cleans up once.
  static std::expected<std::shared_ptr<AttachmentStore>, host::ToolErrorInfo> open(std::filesystem::path folder,
                                                                                   std::int64_t now);

  const std::filesystem::path& folder() const { return folder_; }

  std::expected<protocol::AgentUploadAttachmentOutput, host::ToolErrorInfo> upload(
      const protocol::AgentUploadAttachmentInput& input, std::int64_t now);
  // A whole upload, claimed or not: its attachment and bytes.
  std::expected<std::pair<protocol::Attachment, std::string>, host::ToolErrorInfo> get(std::string_view id);
  // True when an unclaimed upload was removed.
  std::expected<bool, host::ToolErrorInfo> discard(std::string_view id);
  // A message's uploads, in its order (chart snapshots and contexts passed over).
  std::expected<std::vector<ResolvedAttachment>, host::ToolErrorInfo> resolve_message(
      std::string_view session_id, const std::vector<protocol::Attachment>& attachments);
  // Marks each unclaimed upload as the session's; failures are logged, never returned.
  void claim(std::string_view session_id, const std::vector<std::string>& ids);
  std::size_t remove_claimed(std::string_view session_id, const std::vector<std::string>& ids);
  std::size_t remove_for_session(std::string_view session_id);
  // Removes unclaimed uploads older than a day, then stray ".data" and ".tmp" files
  // whose last write is older than a day.
  void clean_up(std::int64_t now);

  std::expected<std::optional<AttachmentMeta>, host::ToolErrorInfo> read_meta(std::string_view id) const;
  std::expected<void, host::ToolErrorInfo> write_meta(const AttachmentMeta& meta) const;
  // Deletes the data file, then the record; errors are ignored.
  void remove(std::string_view id) const;

 private:
  explicit AttachmentStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path data_path(std::string_view id) const;
  std::filesystem::path meta_path(std::string_view id) const;
  std::vector<AttachmentMeta> list() const;
  // Held while a piece, a discard or a claim works on one upload.
  std::shared_ptr<std::mutex> lock_for(const std::string& id);
  std::expected<protocol::AgentUploadAttachmentOutput, host::ToolErrorInfo> write_piece(AttachmentMeta meta,
                                                                                        std::string_view piece,
                                                                                        std::uint64_t offset);

  std::filesystem::path folder_;
  std::mutex locks_mutex_;
  std::map<std::string, std::weak_ptr<std::mutex>, std::less<>> locks_;
};

}  // namespace corvane::agent
