// The upload folder on a real file system: the limits at their exact byte, the content
// checks, names, the piece sequence and its refusals, a piece resent after a failed one,
// reading back and discarding, a message's uploads, claims, and the clean-up's day.
#include <sys/stat.h>
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/attachment_store.hpp"
#include "core/base64.hpp"
#include "store/store.hpp"

namespace corvane::agent {
namespace {

namespace fs = std::filesystem;
using host::ToolErrorCode;
using protocol::AgentUploadAttachmentInput;
using protocol::Attachment;
using protocol::AttachmentKind;

// A fixed time in nanoseconds. The store takes the time as an argument, so tests reach any age by
// subtracting from this without waiting.
constexpr std::int64_t kNow = 1'800'000'000'000'000'000;
// A signature and four filler bytes are enough, because the kind of image is judged by its leading
// bytes. The explicit length makes this 12 bytes, which the piece test counts on.
const std::string kPng("\x89PNG\r\n\x1a\n....", 12);
const std::string kJpeg("\xff\xd8\xff\xe0....", 8);

std::string b64(std::string_view bytes) { return core::b64_encode(bytes); }

// Keeps only the permission bits, dropping the file type that st_mode also carries.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

class AttachmentStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = store::TempDir::create(fs::temp_directory_path(), "corvane-uploads-");
    ASSERT_TRUE(made);
    dir = *made;
    // Neither of the two nested folders exists yet, so opening has to create both.
    auto opened = AttachmentStore::open(dir->path() / "agents" / "attachments", kNow);
    ASSERT_TRUE(opened) << opened.error().message;
    uploads = *opened;
  }
  // The whole file in one piece.
  std::expected<protocol::AgentUploadAttachmentOutput, host::ToolErrorInfo> whole(std::string name, std::string type,
                                                                                  std::string_view bytes,
                                                                                  std::int64_t now = kNow) {
    // Without an upload id this starts a new upload, and since the declared size equals the bytes
    // sent, the same call also completes it.
    return uploads->upload(AgentUploadAttachmentInput{.name = std::move(name),
                                                      .mime_type = std::move(type),
                                                      .size_bytes = bytes.size(),
                                                      .data_base64 = b64(bytes)},
                           now);
  }
  // For uploads that must succeed. A failure is recorded but does not stop the test, and the id is
  // then empty or belongs to a partial upload.
  std::string uploaded(std::string name, std::string type, std::string_view bytes, std::int64_t now = kNow) {
    auto out = whole(std::move(name), std::move(type), bytes, now);
    EXPECT_TRUE(out && out->attachment) << (out ? "partial" : out.error().message);
    return out ? out->upload_id : std::string();
  }
  fs::path folder() const { return uploads->folder(); }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Declared before uploads, so the folder's handle is released after the store that works in it.
  std::shared_ptr<store::TempDir> dir;
  std::shared_ptr<AttachmentStore> uploads;
};

// Ids become file names, so their form is strict: 4 characters of prefix and 32 digits, 36 in all.
// The bad ones are upper case, one digit short, one too many, another prefix, a path and nothing.
// The path has exactly 36 characters, so only the check of each digit can refuse it.
TEST(AttachmentIds, OnlyThePrefixAndThirtyTwoLowerHexDigits) {
  EXPECT_TRUE(is_attachment_id("att_0123456789abcdef0123456789abcdef"));
  for (const char* bad : {"att_0123456789ABCDEF0123456789abcdef", "att_0123456789abcdef0123456789abcde",
                          "att_0123456789abcdef0123456789abcdef0", "ses_0123456789abcdef0123456789abcdef",
                          "att_../../../../etc/passwd0000000000", ""})
    EXPECT_FALSE(is_attachment_id(bad)) << bad;
}

TEST(AttachmentNames, LastPartWithoutControlsCutAndTrimmed) {
  const std::string long_name(250, 'n');
  // The split literals stop a hex escape from swallowing the letter after it. The bytes c2 85 are
  // one control character in UTF-8 and go together. The last name has 203 characters: cut to 200
  // it is a space and 199 letters, trimmed it is 199. Trimming only before the cut would leave a
  // space at the end.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\Users\\me\\report.pdf", "report.pdf"},
      {"shots/2026/chart.png", "chart.png"},
      {"   ", "attachment"},
      {"dir/", "attachment"},
      {"a\tb\x1b" "c\x7f" "d\xc2\x85" "e.txt", "abcde.txt"},
      {long_name, std::string(200, 'n')},
      {" " + std::string(199, 'n') + "  x", std::string(199, 'n')},
  };
  for (const auto& [given, want] : cases) EXPECT_EQ(upload_name(given), want) << given;
}

// Each upload is two files named after its id: .data holds the bytes and .json the record. Only
// the owner may read either, or enter the folders.
TEST_F(AttachmentStoreTest, OpeningMakesTheFolderAndItsAgentsParentPrivate) {
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(folder().parent_path()), 0700u);
  auto id = uploaded("notes.txt", "text/plain", "abc");
  EXPECT_EQ(mode_of(folder() / (id + ".data")), 0600u);
  EXPECT_EQ(mode_of(folder() / (id + ".json")), 0600u);
}

TEST_F(AttachmentStoreTest, LimitsHoldAtTheExactByte) {
  const std::string piece(kPieceBytes, 'a');
  // Sits on two limits at once: the declared size is the largest allowed for a file and the piece
  // is the largest allowed for a call. One more byte in the piece is refused below.
  auto first = uploads->upload({.name = "big.txt", .mime_type = "text/plain", .size_bytes = kFileBytes,
                                .data_base64 = b64(piece)},
                               kNow);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->received, kPieceBytes);
  EXPECT_FALSE(first->attachment);

  auto over = uploads->upload({.name = "big.txt", .mime_type = "text/plain", .size_bytes = kFileBytes,
                               .data_base64 = b64(piece + "a")},
                              kNow);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "a piece is 4 MiB at most; send the file in pieces");

  struct Case {
    std::string type;
    std::uint64_t size;
    std::optional<std::string> refusal;
  };
  // Each case sends a single byte, so an accepted one stays partial and its content is not judged
  // yet; what is tested is the declared type and size. The SVG case shows that spaces and upper
  // case in the type do not get it past the image check.
  const std::vector<Case> cases = {
      {"image/png", kImageBytes, std::nullopt},
      {"image/png", kImageBytes + 1, "x is larger than 10 MiB, the most an image can be"},
      {"text/csv", kFileBytes + 1, "x is larger than 50 MiB, the most an attached file can be"},
      {"", 0, "x is empty"},
      {"image/bmp", 10, "x: an image is PNG, JPEG, GIF or WebP"},
      {" IMAGE/SVG+XML ", 10, "x: an image is PNG, JPEG, GIF or WebP"},
  };
  for (const auto& c : cases) {
    auto r = uploads->upload({.name = "x", .mime_type = c.type, .size_bytes = c.size, .data_base64 = b64("\x89")}, kNow);
    if (c.refusal) {
      ASSERT_FALSE(r) << c.type << " " << c.size;
      EXPECT_EQ(r.error().code, ToolErrorCode::invalid_input);
      EXPECT_EQ(r.error().message, *c.refusal);
    } else {
      EXPECT_TRUE(r) << c.type << " " << c.size << ": " << r.error().message;
    }
  }
}

// Content is judged once the upload is complete, and it outranks the declared type: JPEG bytes
// sent as PNG are stored as JPEG, and a PDF sent as plain text becomes a PDF.
TEST_F(AttachmentStoreTest, TheLastByteDecidesWhatTheUploadIs) {
  struct Case {
    std::string type;
    std::string bytes;
    std::string want;  // media type, or the refusal
    std::optional<AttachmentContent> content;
  };
  // Builds 100 characters of which the given number are U+FFFD. One in 100 still passes as text
  // and two are refused, so the share of unreadable characters is what counts, not their mere
  // presence.
  const auto text_with = [](int unreadable) {
    std::string s(100 - unreadable, 'a');
    for (int i = 0; i < unreadable; ++i) s = "\uFFFD" + s;
    return s;
  };
  // The short WebP has 11 bytes and the short PNG 7, each one less than its signature needs.
  // Explicit lengths keep the zero bytes inside the strings. The Latin-1 text has one unreadable
  // byte among 12 characters, far above the share that passes.
  const std::vector<Case> cases = {
      {"image/jpg", kJpeg, "image/jpeg", AttachmentContent::image},
      {"image/png", kJpeg, "image/jpeg", AttachmentContent::image},
      {"image/png", "GIF89a..", "image/gif", AttachmentContent::image},
      {"image/webp", std::string("RIFF\0\0\0\0WEBP", 12), "image/webp", AttachmentContent::image},
      {"image/webp", "RIFF....WEB", "f is not a PNG, JPEG, GIF or WebP image", std::nullopt},
      {"image/png", std::string("\x89PNG\r\n\x1a", 7), "f is not a PNG, JPEG, GIF or WebP image", std::nullopt},
      {"text/plain", "%PDF-1.7 ...", "application/pdf", AttachmentContent::pdf},
      {"application/pdf", "not a pdf", "f is not a readable PDF", std::nullopt},
      {"", "abc", "text/plain", AttachmentContent::text},
      {"application/octet-stream", "abc", "text/plain", AttachmentContent::text},
      {"text/csv", "a,b\n", "text/csv", AttachmentContent::text},
      {"text/plain", text_with(1), "text/plain", AttachmentContent::text},
      {"text/plain", text_with(2), "f: the analyst reads images, PDFs and text files, not this kind of file",
       std::nullopt},
      {"text/plain", std::string("line one\nline\0two\n", 18),
       "f: the analyst reads images, PDFs and text files, not this kind of file", std::nullopt},
      {"text/plain", "caf\xe9 au lait", "f: the analyst reads images, PDFs and text files, not this kind of file",
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = whole("f", c.type, c.bytes);
    if (c.content) {
      ASSERT_TRUE(r && r->attachment) << c.want << ": " << (r ? "partial" : r.error().message);
      EXPECT_EQ(r->attachment->mime_type, c.want);
      EXPECT_EQ((*uploads->read_meta(r->upload_id))->content, c.content);
    } else {
      ASSERT_FALSE(r) << c.want;
      EXPECT_EQ(r.error().message, c.want);
    }
  }
  // Every refused upload left nothing behind.
  for (const auto& f : files()) {
    // The first 36 characters are the id, which leaves off .data or .json. A data file left
    // without its record would fail here as well.
    auto meta = uploads->read_meta(f.substr(0, 36));
    ASSERT_TRUE(meta && *meta) << f;
    EXPECT_TRUE((*meta)->whole()) << f;
  }
}

TEST_F(AttachmentStoreTest, PiecesFollowOneAnotherOrAreRefused) {
  // The 12 bytes of kPng and 88 more make 100, sent as 40 and then 60.
  const std::string bytes = kPng + std::string(88, 'p');  // 100 bytes
  AgentUploadAttachmentInput first{.name = "chart.png", .mime_type = "image/png", .size_bytes = 100,
                                   .data_base64 = b64(bytes.substr(0, 40)), .offset = 5};
  auto at5 = uploads->upload(first, kNow);
  ASSERT_FALSE(at5);
  EXPECT_EQ(at5.error().message, "the first piece starts at 0");

  first.offset = 0;
  auto started = uploads->upload(first, kNow);
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(started->received, 40u);
  const auto id = started->upload_id;

  struct Case {
    std::string upload_id;
    std::uint64_t size;
    std::optional<std::uint64_t> offset;
    ToolErrorCode code;
    std::string message;
  };
  const std::string unknown = "att_00000000000000000000000000000000";
  // Each case departs in one way from the valid call, which is this id, size 100 and offset 40. A
  // missing offset is refused like a wrong one, and the message names the byte to resume from. A
  // malformed id is invalid input, while a well-formed unknown one is not_found.
  const std::vector<Case> cases = {
      {id, 100, std::nullopt, ToolErrorCode::conflict, "the next piece starts at byte 40"},
      {id, 100, 39, ToolErrorCode::conflict, "the next piece starts at byte 40"},
      {id, 101, 40, ToolErrorCode::invalid_input, "the size changed during the upload"},
      {unknown, 100, 40, ToolErrorCode::not_found, "no upload " + unknown},
      {"../sessions", 100, 40, ToolErrorCode::invalid_input, "../sessions is not an attachment id"},
  };
  for (const auto& c : cases) {
    auto r = uploads->upload({.name = "ignored", .mime_type = "text/plain", .size_bytes = c.size,
                              .data_base64 = b64(bytes.substr(40, 30)), .upload_id = c.upload_id, .offset = c.offset},
                             kNow);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_EQ((*uploads->read_meta(id))->received, 40u);  // nothing above moved it

  // Later pieces need no name or type: both were recorded with the first piece, so the label is
  // still chart.png.
  auto next = uploads->upload({.size_bytes = 100, .data_base64 = b64(bytes.substr(40)), .upload_id = id, .offset = 40},
                              kNow);
  ASSERT_TRUE(next && next->attachment) << (next ? "partial" : next.error().message);
  EXPECT_EQ(next->attachment->label, "chart.png");
  EXPECT_EQ(next->attachment->kind, AttachmentKind::image);
  // The offset matches the end of the file, yet a complete upload takes no more pieces.
  auto again = uploads->upload({.size_bytes = 100, .data_base64 = b64("p"), .upload_id = id, .offset = 100}, kNow);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, ToolErrorCode::conflict);
  EXPECT_EQ(again.error().message, "upload " + id + " is complete");
  EXPECT_EQ(uploads->get(id)->second, bytes);
}

// Four bytes are stored and three more would make 7 of the declared 6. The upload is removed with
// both its files, so the sender has to start again.
TEST_F(AttachmentStoreTest, APieceBeyondTheDeclaredSizeRemovesTheUpload) {
  auto started = uploads->upload({.name = "a.txt", .mime_type = "text/plain", .size_bytes = 6,
                                  .data_base64 = b64("abcd")},
                                 kNow);
  ASSERT_TRUE(started);
  auto over = uploads->upload({.size_bytes = 6, .data_base64 = b64("efg"), .upload_id = started->upload_id,
                               .offset = 4},
                              kNow);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "a.txt is larger than the 6 bytes it said");
  EXPECT_TRUE(files().empty());
}

TEST_F(AttachmentStoreTest, APieceResentAfterAFailedOneReplacesWhatTheFailureLeft) {
  auto started = uploads->upload({.name = "a.txt", .mime_type = "text/plain", .size_bytes = 6,
                                  .data_base64 = b64("abc")},
                                 kNow);
  ASSERT_TRUE(started);
  // The bytes of a piece whose record was never updated.
  std::ofstream(folder() / (started->upload_id + ".data"), std::ios::app) << "XYZ";
  // The record still says 3 bytes while the data file holds abcXYZ. The piece must be written at
  // the recorded position, over the leftover; appending it would give abcXYZdef.
  auto done = uploads->upload({.size_bytes = 6, .data_base64 = b64("def"), .upload_id = started->upload_id,
                               .offset = 3},
                              kNow);
  ASSERT_TRUE(done && done->attachment) << (done ? "partial" : done.error().message);
  EXPECT_EQ(uploads->get(started->upload_id)->second, "abcdef");
}

// A partial upload reads as not_found, just like an absent one, but it can be discarded.
// Discarding again returns false and is not an error.
TEST_F(AttachmentStoreTest, ReadingAndDiscardingFollowTheUploadsState) {
  auto partial = uploads->upload({.name = "p.txt", .mime_type = "text/plain", .size_bytes = 10,
                                  .data_base64 = b64("abc")},
                                 kNow);
  ASSERT_TRUE(partial);
  auto get_partial = uploads->get(partial->upload_id);
  ASSERT_FALSE(get_partial);
  EXPECT_EQ(get_partial.error().code, ToolErrorCode::not_found);
  EXPECT_EQ(get_partial.error().message, "no attachment " + partial->upload_id);
  EXPECT_TRUE(*uploads->discard(partial->upload_id));
  EXPECT_FALSE(*uploads->discard(partial->upload_id));

  const auto claimed = uploaded("notes.txt", "text/plain", "abc");
  uploads->claim("ses_a", {claimed});
  // Once a session has claimed an upload, discard leaves it alone and returns false; both files
  // stay.
  EXPECT_FALSE(*uploads->discard(claimed));
  EXPECT_EQ(files(), (std::vector<std::string>{claimed + ".data", claimed + ".json"}));
  auto got = uploads->get(claimed);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->second, "abc");
  EXPECT_EQ(got->first, (Attachment{.kind = AttachmentKind::file, .label = "notes.txt", .id = claimed,
                                    .mime_type = "text/plain", .size_bytes = 3}));

  auto bad = uploads->discard("att_/../../x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "att_/../../x is not an attachment id");

  // Cuts the record off in the middle. Damage is reported as internal, so it can be told apart
  // from an upload that is not there.
  std::ofstream(folder() / (claimed + ".json"), std::ios::trunc) << "{\"id\":";
  auto broken = uploads->get(claimed);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, ToolErrorCode::internal);
}

TEST_F(AttachmentStoreTest, AMessageResolvesItsUploadsOnceInItsOrder) {
  const auto a = uploaded("a.txt", "text/plain", "alpha");
  const auto img = uploaded("b.png", "image/png", kPng);
  const auto other = uploaded("c.txt", "text/plain", "other");
  uploads->claim("ses_other", {other});
  const Attachment chart{.kind = AttachmentKind::chart_snapshot, .label = "NQ 5m", .reference = "sha256:x"};
  const auto ref = [](const std::string& id, std::string label) {
    return Attachment{.kind = AttachmentKind::file, .label = std::move(label), .id = id};
  };

  // Four attachments give two results: the chart snapshot has no upload and is left out, and the
  // second mention of the image is dropped. The image stays ahead of the text because the message
  // names it first.
  auto resolved = uploads->resolve_message("ses_a", {chart, ref(img, "b"), ref(a, "a"), ref(img, "b again")});
  ASSERT_TRUE(resolved) << resolved.error().message;
  ASSERT_EQ(resolved->size(), 2u);
  EXPECT_EQ((*resolved)[0].content, AttachmentContent::image);
  EXPECT_EQ(*(*resolved)[1].bytes, "alpha");

  // The refusal for another session's upload uses the recorded name, c.txt, and not the label in
  // the message; with no record to read, the label is all there is. The limit of 100 counts every
  // attachment, even charts that need no upload.
  const std::vector<std::pair<std::vector<Attachment>, std::string>> refusals = {
      {{Attachment{.kind = AttachmentKind::image, .label = "nameless"}}, "nameless has no upload id"},
      {{ref(other, "mine")}, "c.txt belongs to another session; attach it again"},
      {{ref("att_00000000000000000000000000000000", "gone")}, "gone is no longer uploaded; attach it again"},
      {std::vector<Attachment>(101, chart), "a message carries 100 attachments at most"},
  };
  for (const auto& [list, message] : refusals) {
    auto r = uploads->resolve_message("ses_a", list);
    ASSERT_FALSE(r) << message;
    EXPECT_EQ(r.error().message, message);
  }
  EXPECT_TRUE(uploads->resolve_message("ses_other", {ref(other, "mine")}));
}

TEST_F(AttachmentStoreTest, AMessagesImagesAreEightyMebibytesAtMostTogether) {
  // Records of large whole images over small data files: the total counts declared sizes.
  std::vector<Attachment> list;
  for (int i = 0; i < 9; ++i) {
    const auto id = uploaded("i.png", "image/png", kPng);
    auto meta = **uploads->read_meta(id);
    // Both counts are set alike so that the record still reads as whole. Eight images of 10 MiB
    // make exactly 80 MiB and pass; the ninth, of a single byte, goes over.
    meta.size_bytes = meta.received = i < 8 ? kImageBytes : 1;
    ASSERT_TRUE(uploads->write_meta(meta));
    list.push_back(Attachment{.kind = AttachmentKind::image, .label = "i.png", .id = id});
  }
  EXPECT_TRUE(uploads->resolve_message("ses_a", std::vector(list.begin(), list.begin() + 8)));
  auto over = uploads->resolve_message("ses_a", list);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "a message's images are 80 MiB at most together");
}

TEST_F(AttachmentStoreTest, RemovalsTakeOnlyWhatTheSessionClaimed) {
  const auto a = uploaded("a.txt", "text/plain", "a");
  const auto b = uploaded("b.txt", "text/plain", "b");
  const auto c = uploaded("c.txt", "text/plain", "c");
  const auto loose = uploaded("d.txt", "text/plain", "d");
  // The malformed id is passed over and does not keep a and b from being claimed.
  uploads->claim("ses_a", {a, b, "not an id"});
  // The first claim wins: b stays with ses_a and only c goes to ses_b.
  uploads->claim("ses_b", {b, c});  // b is ses_a's already
  EXPECT_EQ((*uploads->read_meta(b))->session, "ses_a");
  // Of the three ids only c belongs to ses_b, so one is removed. Then ses_a loses a and b, and the
  // unclaimed upload is all that remains.
  EXPECT_EQ(uploads->remove_claimed("ses_b", {a, c, loose}), 1u);
  EXPECT_EQ(uploads->remove_for_session("ses_a"), 2u);
  EXPECT_EQ(files(), (std::vector<std::string>{loose + ".data", loose + ".json"}));
}

TEST_F(AttachmentStoreTest, CleanUpRemovesWhatNoMessageTookAfterADay) {
  // An unclaimed upload exactly one life old stays and one a nanosecond older goes. A claimed one
  // stays at ten times that age.
  const auto at_day = uploaded("a.txt", "text/plain", "a", kNow - kUnclaimedLifeNs);
  const auto past_day = uploaded("b.txt", "text/plain", "b", kNow - kUnclaimedLifeNs - 1);
  const auto claimed = uploaded("c.txt", "text/plain", "c", kNow - 10 * kUnclaimedLifeNs);
  uploads->claim("ses_a", {claimed});
  const std::string orphan = "att_11111111111111111111111111111111";
  // Sets the file's own times, since these files have no record to take an age from. The
  // nanoseconds are split into whole seconds and the remainder, as timespec needs.
  const auto written = [&](const std::string& name, std::int64_t ns) {
    std::ofstream(folder() / name) << "x";
    const timespec t{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    const timespec both[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder() / name).c_str(), both, 0), 0);
  };
  // A data file without a record and temporary files go once they are old enough. The times lie a
  // full second either side of the limit, which leaves room for file systems with coarse
  // timestamps.
  written(orphan + ".data", kNow - kUnclaimedLifeNs - 1'000'000'000);
  written(".att_22222222222222222222222222222222.json.tmp", 1'000'000'000);
  written("unusable-time.tmp", 0);
  written("fresh.tmp", kNow - kUnclaimedLifeNs + 1'000'000'000);
  // As old as the temporary file above, but its name is not an upload id, so the clean-up must
  // leave it.
  written("foreign.data", 1'000'000'000);

  uploads->clean_up(kNow);
  const auto left = files();
  const std::vector<std::string> want = {"fresh.tmp", "foreign.data", at_day + ".data", at_day + ".json",
                                         claimed + ".data", claimed + ".json"};
  EXPECT_EQ(left, [&] {
    auto w = want;
    std::sort(w.begin(), w.end());
    return w;
  }());
  (void)past_day;
}

}  // namespace
}  // namespace corvane::agent
