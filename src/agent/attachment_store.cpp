/*
 * Keeps uploaded files in one folder, two files to an upload: `{id}.data` holds the bytes and
 * `{id}.json` the record that says how many of them count. Pieces arrive in order through
 * `upload`, which hands each to `write_piece`; the last one triggers the content check that
 * settles the media type. `resolve_message` then reads whole uploads for a message, and `claim`
 * ties them to a session, which exempts them from the age limit in `clean_up`. State lives on disk
 * and is read again on each call; memory holds just the folder path and a mutex per upload in use,
 * taken around piece writes, claims and discards.
 */
#include "agent/attachment_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/base64.hpp"
#include "core/generated_id.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/private_files.hpp"
#include "core/saturate.hpp"
#include "core/text.hpp"

namespace corvane::agent {

namespace fs = std::filesystem;
namespace json = core::json;
using host::ToolErrorCode;
using host::ToolErrorInfo;
using protocol::AttachmentKind;

namespace {

ToolErrorInfo refused(std::string text) { return ToolErrorInfo(ToolErrorCode::invalid_input, std::move(text)); }
ToolErrorInfo internal(std::string text) { return ToolErrorInfo(ToolErrorCode::internal, std::move(text)); }
ToolErrorInfo io_error(const std::error_code& ec) { return internal(ec.message()); }

// Divides down to whole MiB, so 5'767'168 bytes (5.5 MiB) prints as "5 MiB"; it suits limits that
// are exact multiples.
std::string mib(std::uint64_t bytes) { return fmt::format("{} MiB", bytes / 1'048'576); }

ToolErrorInfo not_an_id(std::string_view id) { return refused(fmt::format("{} is not an attachment id", id)); }

std::expected<std::string, std::error_code> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // An open that left `errno` at 0 is reported as ENOENT, because an error code of 0 would read as
  // success.
  if (!in) return std::unexpected(std::error_code(errno ? errno : ENOENT, std::generic_category()));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::make_error_code(std::errc::io_error));
  return bytes;
}

bool starts_with_bytes(std::string_view data, std::string_view prefix) { return data.starts_with(prefix); }

// The kind of an image by its first bytes.
std::optional<std::string_view> image_signature(std::string_view d) {
  if (starts_with_bytes(d, std::string_view("\x89PNG\r\n\x1a\n", 8))) return "image/png";
  if (starts_with_bytes(d, "\xff\xd8\xff")) return "image/jpeg";
  if (starts_with_bytes(d, "GIF87a") || starts_with_bytes(d, "GIF89a")) return "image/gif";
  // "RIFF" alone also opens other formats such as WAV, so the form name at bytes 8 to 11 decides;
  // bytes 4 to 7 hold a length and are not compared. The size test comes first because `substr(8,
  // 4)` throws on data shorter than 8 bytes.
  if (d.size() >= 12 && d.substr(0, 4) == "RIFF" && d.substr(8, 4) == "WEBP") return "image/webp";
  return std::nullopt;
}

// Tab, line feed, form feed, carriage return and escape pass as text; the other C0 controls, DEL
// and the C1 range count as unreadable, and so does a genuine U+FFFD, the mark of an earlier lossy
// conversion.
bool unreadable(char32_t c) {
  if (c == 0xFFFD) return true;
  if (c < 0x20) return c != 9 && c != 10 && c != 12 && c != 13 && c != 27;
  return c >= 0x7F && c <= 0x9F;
}

// Valid UTF-8 without NUL, with at most one unreadable character in a hundred.
bool readable_text(std::string_view d) {
  std::uint64_t chars = 0, bad = 0;
  for (std::size_t pos = 0; pos < d.size();) {
    std::size_t len = 0;
    const char32_t c = core::decode_utf8(d, pos, len);
    // A NUL or a malformed byte refuses the data at once, however long it is; only the characters
    // counted below have an allowance.
    if (c == 0) return false;
    // A malformed sequence decodes as U+FFFD of one byte; a real U+FFFD takes three.
    if (c == 0xFFFD && len != 3) return false;
    ++chars;
    if (unreadable(c)) ++bad;
    pos += len;
  }
  // The product keeps the ratio in whole numbers: with 250 characters, 2 bad ones give 200 and
  // pass, 3 give 300 and fail. Below 100 characters a single bad one is too many, and empty data
  // passes.
  return bad * 100 <= chars;
}

// Sets the record's type and content from the whole data, or refuses it.
std::expected<void, ToolErrorInfo> check_content(AttachmentMeta& meta, std::string_view data) {
  // The declared kind picks the branch, but the bytes have the last word: a JPEG declared as
  // image/png is recorded as image/jpeg. A PNG sent with a non-image type takes the file path
  // below and is refused there, since its first byte 0x89 is not valid UTF-8.
  if (meta.kind == AttachmentKind::image) {
    auto type = image_signature(data);
    if (!type) return std::unexpected(refused(fmt::format("{} is not a PNG, JPEG, GIF or WebP image", meta.name)));
    meta.mime_type = std::string(*type);
    meta.content = AttachmentContent::image;
    return {};
  }
  // Tested before the text check and whatever type was declared, so a PDF sent as text/plain is
  // still recorded as a PDF.
  if (data.starts_with("%PDF-")) {
    meta.mime_type = "application/pdf";
    meta.content = AttachmentContent::pdf;
    return {};
  }
  if (meta.mime_type == "application/pdf")
    return std::unexpected(refused(fmt::format("{} is not a readable PDF", meta.name)));
  if (!readable_text(data))
    return std::unexpected(refused(
        fmt::format("{}: the analyst reads images, PDFs and text files, not this kind of file", meta.name)));
  // A specific declared type such as text/csv is kept; only a missing or generic one is replaced.
  if (meta.mime_type.empty() || meta.mime_type == "application/octet-stream") meta.mime_type = "text/plain";
  meta.content = AttachmentContent::text;
  return {};
}

// now - then, saturating.
std::int64_t age_ns(std::int64_t now, std::int64_t then) {
  std::int64_t age = 0;
  if (__builtin_sub_overflow(now, then, &age)) return then < 0 ? INT64_MAX : INT64_MIN;
  return age;
}

// Modification time in Unix nanoseconds, the unit of `created_at`. A failed `stat` gives 0, which
// `clean_up` counts as old.
std::int64_t last_write_ns(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace

// These words are written into the record files, so changing one affects the records already on
// disk.
const json::Enum& json_decl(json::Tag<AttachmentContent>) {
  static const json::Enum e = json::enumeration<AttachmentContent>("AttachmentContent", "How the agent reads an upload.")
                                  .word(AttachmentContent::image, "image", "A picture.")
                                  .word(AttachmentContent::pdf, "pdf", "A PDF document.")
                                  .word(AttachmentContent::text, "text", "A text file.");
  return e;
}

// Both the writer and the reader of `{id}.json` go by this declaration; the keys are the on-disk
// format. `received`, `content` and `session` carry an upload's progress from first piece to
// claim.
const json::Record& json_decl(json::Tag<AttachmentMeta>) {
  static const json::Record r =
      json::record<AttachmentMeta>("AttachmentMeta", "The record of one upload.")
          .field("id", &AttachmentMeta::id, "The upload id.")
          .field("name", &AttachmentMeta::name, "The display name.")
          .field("mimeType", &AttachmentMeta::mime_type, "The media type.")
          .field("sizeBytes", &AttachmentMeta::size_bytes, "The whole file's size.")
          .field("kind", &AttachmentMeta::kind, "image or file.")
          .field("received", &AttachmentMeta::received, "Bytes written so far.")
          .field("content", &AttachmentMeta::content, "What the content check found; null until whole.")
          .field("createdAt", &AttachmentMeta::created_at, "When the first piece arrived (Unix nanoseconds).")
          .field("session", &AttachmentMeta::session, "The session that claimed it; null while unclaimed.");
  return r;
}

protocol::Attachment AttachmentMeta::to_attachment() const {
  return protocol::Attachment{
      .kind = kind, .label = name, .reference = std::nullopt, .id = id, .mime_type = mime_type, .size_bytes = size_bytes};
}

// Accepts "att_" and 32 lower-case hex digits, 36 characters in all. The id becomes a file name in
// `data_path` and `meta_path`, so separators and dots must not get through; check an id here
// before building a path from it.
bool is_attachment_id(std::string_view text) {
  if (text.size() != 36 || !text.starts_with("att_")) return false;
  return std::all_of(text.begin() + 4, text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Folds case, outer whitespace and the image/jpg alias: " IMAGE/JPG " gives image/jpeg. `upload`
// uses the answer only to accept or refuse; the recorded type comes later from the image's
// signature.
std::optional<std::string> canonical_image_type(std::string_view type) {
  const auto t = core::ascii_lower(core::trim_unicode_whitespace(type));
  if (t == "image/png" || t == "image/gif" || t == "image/webp") return t;
  if (t == "image/jpeg" || t == "image/jpg") return "image/jpeg";
  return std::nullopt;
}

// Yields a display name only; files on disk are named by id. Both slash styles are cut, so
// "C:\docs\a.txt" gives "a.txt", and "photos/" leaves nothing and becomes "attachment".
std::string upload_name(std::string_view given) {
  if (auto cut = given.find_last_of("/\\"); cut != std::string_view::npos) given.remove_prefix(cut + 1);
  std::string kept;
  std::size_t chars = 0;
  // The cap counts kept characters, not bytes, so a multi-byte character is never split and the
  // result can run to 800 bytes. Dropped control characters do not use up the cap.
  for (std::size_t pos = 0; pos < given.size() && chars < 200;) {
    std::size_t len = 0;
    const char32_t c = core::decode_utf8(given, pos, len);
    if (!(c < 0x20 || (c >= 0x7F && c <= 0x9F))) {
      // A malformed byte stands for itself as U+FFFD, so the name stays valid UTF-8.
      if (c == 0xFFFD && len != 3) kept += "\uFFFD";
      else kept.append(given.substr(pos, len));
      ++chars;
    }
    pos += len;
  }
  auto trimmed = core::trim_unicode_whitespace(kept);
  return trimmed.empty() ? std::string("attachment") : std::string(trimmed);
}

std::expected<std::shared_ptr<AttachmentStore>, ToolErrorInfo> AttachmentStore::open(fs::path folder,
                                                                                    std::int64_t now) {
  if (auto made = core::make_private_dir(folder); !made) return std::unexpected(io_error(made.error()));
  // The parent is narrowed only when it carries this name; a store placed elsewhere leaves its
  // parent's permissions alone.
  if (folder.parent_path().filename() == "agents")
    if (auto r = core::restrict_to_owner(folder.parent_path()); !r) return std::unexpected(io_error(r.error()));
  auto store = std::shared_ptr<AttachmentStore>(new AttachmentStore(std::move(folder)));
  // Runs before the store is handed out, so no upload through this store can be under way yet.
  store->clean_up(now);
  return store;
}

fs::path AttachmentStore::data_path(std::string_view id) const { return folder_ / fmt::format("{}.data", id); }
fs::path AttachmentStore::meta_path(std::string_view id) const { return folder_ / fmt::format("{}.json", id); }

// Callers for the same id share one mutex for as long as any of them holds the pointer. The map
// keeps weak references and drops the expired ones on each call, so it does not grow with every
// upload ever seen. The mutex is returned unlocked, so that waiting for one upload does not hold
// `locks_mutex_`. Keep the pointer in a variable declared before the guard: the guard must unlock
// before the mutex can be destroyed.
std::shared_ptr<std::mutex> AttachmentStore::lock_for(const std::string& id) {
  std::lock_guard guard(locks_mutex_);
  std::erase_if(locks_, [](const auto& kv) { return kv.second.expired(); });
  auto& slot = locks_[id];
  auto held = slot.lock();
  if (!held) {
    held = std::make_shared<std::mutex>();
    slot = held;
  }
  return held;
}

// Three outcomes: an error for a malformed id or a failed read, an empty optional when no record
// exists, and the record. Callers must test both levels before using it.
std::expected<std::optional<AttachmentMeta>, ToolErrorInfo> AttachmentStore::read_meta(std::string_view id) const {
  if (!is_attachment_id(id)) return std::unexpected(not_an_id(id));
  std::error_code ec;
  if (!fs::exists(meta_path(id), ec)) {
    // A plainly missing file leaves `ec` clear; a set one means the check itself failed, which
    // must not pass for "no such upload".
    if (ec) return std::unexpected(io_error(ec));
    return std::nullopt;
  }
  auto text = read_whole(meta_path(id));
  if (!text) return std::unexpected(io_error(text.error()));
  auto meta = json::from_text<AttachmentMeta>(*text);
  if (!meta) return std::unexpected(internal(meta.error().to_string()));
  return std::optional<AttachmentMeta>(std::move(*meta));
}

// Writes beside the target and renames over it, so a reader without the lock sees the old record
// or the new one, not half of one. The temporary name is fixed per id, so callers hold that
// upload's lock. Its ".tmp" ending keeps it out of `list` and lets `clean_up` collect one left by
// a failure.
std::expected<void, ToolErrorInfo> AttachmentStore::write_meta(const AttachmentMeta& meta) const {
  const auto tmp = folder_ / fmt::format(".{}.json.tmp", meta.id);
  if (auto w = core::write_file_durably(tmp, json::to_text(meta), false); !w) return std::unexpected(io_error(w.error()));
  std::error_code ec;
  fs::rename(tmp, meta_path(meta.id), ec);
  if (ec) return std::unexpected(io_error(ec));
  return {};
}

// Failures are ignored, and a file already gone is none. A data file that stays behind without its
// record is picked up by `clean_up` once old enough.
void AttachmentStore::remove(std::string_view id) const {
  std::error_code ec;
  fs::remove(data_path(id), ec);
  fs::remove(meta_path(id), ec);
}

std::vector<AttachmentMeta> AttachmentStore::list() const {
  std::vector<AttachmentMeta> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const auto file = it->path().filename().string();
    if (!file.ends_with(".json")) continue;
    const auto stem = std::string_view(file).substr(0, file.size() - 5);
    if (!is_attachment_id(stem)) continue;
    // A record that cannot be read or parsed is passed over, so one damaged file does not hide the
    // others. Its data then counts as unrecorded in `clean_up`.
    if (auto meta = read_meta(stem); meta && *meta) out.push_back(std::move(**meta));
  }
  return out;
}

std::expected<protocol::AgentUploadAttachmentOutput, ToolErrorInfo> AttachmentStore::upload(
    const protocol::AgentUploadAttachmentInput& input, std::int64_t now) {
  auto decoded = core::b64_decode(input.data_base64);
  if (!decoded) return std::unexpected(refused("the data is not base64"));
  const std::string_view piece(reinterpret_cast<const char*>(decoded->data()), decoded->size());
  if (piece.size() > kPieceBytes)
    return std::unexpected(refused(fmt::format("a piece is {} at most; send the file in pieces", mib(kPieceBytes))));
  const std::uint64_t offset = input.offset.value_or(0);

  // Without an id the call opens an upload and fixes its name, kind and size; with one it
  // continues it, and the name and type sent again are ignored.
  if (!input.upload_id) {
    if (offset != 0) return std::unexpected(refused("the first piece starts at 0"));
    // Each new upload clears out the expired ones, so the folder is tidied without a timer.
    clean_up(now);
    AttachmentMeta meta{.name = upload_name(input.name),
                        .mime_type = core::ascii_lower(core::trim_unicode_whitespace(input.mime_type))};
    std::uint64_t limit = kFileBytes;
    // The declared type chooses the kind and with it the size limit and the check made at the end.
    if (meta.mime_type.starts_with("image/")) {
      if (!canonical_image_type(meta.mime_type))
        return std::unexpected(refused(fmt::format("{}: an image is PNG, JPEG, GIF or WebP", meta.name)));
      meta.kind = AttachmentKind::image;
      limit = kImageBytes;
    }
    if (input.size_bytes == 0) return std::unexpected(refused(fmt::format("{} is empty", meta.name)));
    if (input.size_bytes > limit)
      return std::unexpected(refused(fmt::format("{} is larger than {}, the most an {} can be", meta.name, mib(limit),
                                                 meta.kind == AttachmentKind::image ? "image" : "attached file")));
    meta.id = core::new_prefixed_id("att_");
    meta.size_bytes = input.size_bytes;
    meta.created_at = now;
    std::error_code ec;
    fs::remove(data_path(meta.id), ec);
    auto lock = lock_for(meta.id);
    std::lock_guard guard(*lock);
    return write_piece(std::move(meta), piece, 0);
  }

  const auto& id = *input.upload_id;
  if (!is_attachment_id(id)) return std::unexpected(not_an_id(id));
  auto lock = lock_for(id);
  std::lock_guard guard(*lock);
  // Read under the lock: when the same piece arrives twice at once, the second call finds
  // `received` already moved on and is refused.
  auto read = read_meta(id);
  if (!read) return std::unexpected(std::move(read).error());
  if (!*read) return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, fmt::format("no upload {}", id)));
  auto& meta = **read;
  if (meta.session || meta.whole())
    return std::unexpected(ToolErrorInfo(ToolErrorCode::conflict, fmt::format("upload {} is complete", id)));
  if (input.size_bytes != meta.size_bytes) return std::unexpected(refused("the size changed during the upload"));
  // The message names the expected offset, so a client that lost an answer can resume: with 4096
  // bytes stored, a piece resent at 0 is told to start at byte 4096.
  if (offset != meta.received)
    return std::unexpected(
        ToolErrorInfo(ToolErrorCode::conflict, fmt::format("the next piece starts at byte {}", meta.received)));
  return write_piece(std::move(meta), piece, offset);
}

// With the upload's lock held.
std::expected<protocol::AgentUploadAttachmentOutput, ToolErrorInfo> AttachmentStore::write_piece(
    AttachmentMeta meta, std::string_view piece, std::uint64_t offset) {
  // Sending too much ends the whole upload, not just this piece: 8192 received plus 4096 more
  // exceeds a declared 10000. `offset` is 0 or the recorded `received`, so it does not exceed the
  // declared size.
  if (offset + piece.size() > meta.size_bytes) {
    remove(meta.id);
    return std::unexpected(
        refused(fmt::format("{} is larger than the {} bytes it said", meta.name, meta.size_bytes)));
  }
  const auto data = data_path(meta.id);
  if (offset != 0) {
    // Bytes past `received` are what a failed piece left: the resent piece replaces them.
    std::error_code ec;
    fs::resize_file(data, offset, ec);
    if (ec) return std::unexpected(io_error(ec));
  }
  if (auto w = core::write_file_durably(data, piece, offset != 0); !w) return std::unexpected(io_error(w.error()));
  meta.received = offset + piece.size();
  if (meta.received == meta.size_bytes) {
    // The earlier pieces are only on disk, and the text check needs every byte, so the file is
    // read back in full.
    auto whole = read_whole(data);
    if (!whole) return std::unexpected(io_error(whole.error()));
    // Refused content deletes the upload, as no further piece could mend it; the client starts
    // again under a new id.
    if (auto checked = check_content(meta, *whole); !checked) {
      remove(meta.id);
      return std::unexpected(std::move(checked).error());
    }
  }
  if (auto w = write_meta(meta); !w) return std::unexpected(std::move(w).error());
  protocol::AgentUploadAttachmentOutput out{.upload_id = meta.id, .received = meta.received};
  if (meta.whole()) out.attachment = meta.to_attachment();
  return out;
}

// Takes no lock: `upload` refuses further pieces once an upload is whole, so its bytes no longer
// change. An unfinished upload gets the same `not_found` as an unknown one.
std::expected<std::pair<protocol::Attachment, std::string>, ToolErrorInfo> AttachmentStore::get(std::string_view id) {
  auto read = read_meta(id);
  if (!read) return std::unexpected(std::move(read).error());
  if (!*read || !(*read)->whole())
    return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, fmt::format("no attachment {}", id)));
  auto bytes = read_whole(data_path(id));
  if (!bytes) return std::unexpected(io_error(bytes.error()));
  return std::pair{(*read)->to_attachment(), std::move(*bytes)};
}

std::expected<bool, ToolErrorInfo> AttachmentStore::discard(std::string_view id) {
  if (!is_attachment_id(id)) return std::unexpected(not_an_id(id));
  auto lock = lock_for(std::string(id));
  std::lock_guard guard(*lock);
  auto read = read_meta(id);
  if (!read) return std::unexpected(std::move(read).error());
  // A claimed upload is left in place, since a session's transcript may refer to it;
  // `remove_claimed` and `remove_for_session` are the ways to delete it. An unfinished upload can
  // be discarded.
  if (!*read || (*read)->session) return false;
  remove(id);
  return true;
}

std::expected<std::vector<ResolvedAttachment>, ToolErrorInfo> AttachmentStore::resolve_message(
    std::string_view session_id, const std::vector<protocol::Attachment>& attachments) {
  // Counts the list as sent, before repeats and other kinds are dropped.
  if (attachments.size() > kMessageAttachments)
    return std::unexpected(refused(fmt::format("a message carries {} attachments at most", kMessageAttachments)));
  std::vector<ResolvedAttachment> out;
  std::set<std::string, std::less<>> seen;
  std::uint64_t images = 0;
  for (const auto& a : attachments) {
    // Kinds without an upload behind them add nothing to the result, so it can be shorter than the
    // input.
    if (a.kind != AttachmentKind::image && a.kind != AttachmentKind::file) continue;
    if (!a.id) return std::unexpected(refused(fmt::format("{} has no upload id", a.label)));
    // A repeated id is resolved once, and its size counts once towards the image total.
    if (!seen.insert(*a.id).second) continue;
    auto read = read_meta(*a.id);
    if (!read) return std::unexpected(std::move(read).error());
    if (!*read || !(*read)->whole())
      return std::unexpected(refused(fmt::format("{} is no longer uploaded; attach it again", a.label)));
    const auto& meta = **read;
    // Unclaimed uploads pass, and so do those this session already holds, so a message can name an
    // earlier upload again. Nothing is claimed here; that is left to `claim`.
    if (meta.session && *meta.session != session_id)
      return std::unexpected(refused(fmt::format("{} belongs to another session; attach it again", meta.name)));
    if (meta.kind == AttachmentKind::image) {
      // Added up from the recorded sizes before the bytes are loaded, so an image that breaks the
      // limit is not read. Saturation keeps the sum from wrapping to a small number.
      images = core::saturating_add(images, meta.size_bytes);
      if (images > kMessageImageBytes)
        return std::unexpected(
            refused(fmt::format("a message's images are {} at most together", mib(kMessageImageBytes))));
    }
    auto bytes = read_whole(data_path(meta.id));
    if (!bytes) return std::unexpected(io_error(bytes.error()));
    out.push_back(ResolvedAttachment{.attachment = meta.to_attachment(),
                                     .name = meta.name,
                                     .mime_type = meta.mime_type,
                                     .bytes = std::make_shared<const std::string>(std::move(*bytes)),
                                     .content = *meta.content});
  }
  return out;
}

// The first session to claim an upload keeps it; later claims are skipped without an error.
// Nothing is returned: a claim that could not be written is logged, and that upload stays subject
// to the age limit in `clean_up`.
void AttachmentStore::claim(std::string_view session_id, const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    if (!is_attachment_id(id)) continue;
    auto lock = lock_for(id);
    std::lock_guard guard(*lock);
    auto read = read_meta(id);
    if (!read || !*read || (*read)->session) continue;
    (*read)->session = std::string(session_id);
    if (auto w = write_meta(**read); !w)
      spdlog::warn("corvane_agent::attachments: attachment not claimed; error={} id={}", w.error().message, id);
  }
}

std::size_t AttachmentStore::remove_claimed(std::string_view session_id, const std::vector<std::string>& ids) {
  std::size_t removed = 0;
  for (const auto& id : ids) {
    auto read = read_meta(id);
    // An unclaimed upload has no session and so compares unequal to any id: it is passed over,
    // like one of another session.
    if (!read || !*read || (*read)->session != session_id) continue;
    remove(id);
    ++removed;
  }
  return removed;
}

// Finds the session's uploads by reading every record in the folder, so it needs no ids, but costs
// more than `remove_claimed` as the folder fills.
std::size_t AttachmentStore::remove_for_session(std::string_view session_id) {
  std::size_t removed = 0;
  for (const auto& meta : list()) {
    if (meta.session != session_id) continue;
    remove(meta.id);
    ++removed;
  }
  return removed;
}

// Two passes: first the records, dropping unclaimed uploads past their lifetime, then the
// leftovers with no surviving record. The second relies on `kept` from the first.
void AttachmentStore::clean_up(std::int64_t now) {
  std::set<std::string, std::less<>> kept;
  for (const auto& meta : list()) {
    // Age runs from the first piece, not the latest. A claimed upload is kept however old it is.
    if (!meta.session && age_ns(now, meta.created_at) > kUnclaimedLifeNs) remove(meta.id);
    else kept.insert(meta.id);
  }
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const auto file = it->path().filename().string();
    bool stray = file.ends_with(".tmp");
    if (file.ends_with(".data")) {
      const auto stem = std::string_view(file).substr(0, file.size() - 5);
      // A data file whose name is not an upload id is left alone.
      stray = is_attachment_id(stem) && !kept.contains(stem);
    }
    if (!stray) continue;
    const auto written = last_write_ns(it->path());
    // Leftovers get the same grace period, because `write_piece` stores the data before the
    // record: a fresh file without one may belong to a first piece still being written.
    if (written <= 0 || age_ns(now, written) > kUnclaimedLifeNs) stale.push_back(it->path());
  }
  // Deleted after the walk, because whether a directory iterator notices removals made during it
  // is unspecified.
  for (const auto& path : stale) fs::remove(path, ec);
}

}  // namespace corvane::agent
