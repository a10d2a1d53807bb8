// The text an agent program gets for a message with uploads: the shares of the files'
// budget, the fence around files that hold backticks, the language tag, and the lines
// that name pictures and PDFs.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/turn_text.hpp"

namespace corvane::agent {
namespace {

// Content defaults to text, the kind whose bytes are put into the message; pictures and PDFs are
// only named.
ResolvedAttachment upload(std::string name, std::string bytes, AttachmentContent content = AttachmentContent::text) {
  return ResolvedAttachment{.name = std::move(name),
                            .bytes = std::make_shared<const std::string>(std::move(bytes)),
                            .content = content};
}

TEST(GroupThousands, CommasBetweenGroupsOfThree) {
  for (const auto& [n, want] : std::vector<std::pair<std::uint64_t, std::string>>{
           {0, "0"}, {999, "999"}, {1000, "1,000"}, {200000, "200,000"}, {1234567, "1,234,567"}})
    EXPECT_EQ(group_thousands(n), want);
}

// One file gives at most 100,000 characters and all files together 200,000. The first two are cut
// to 100,000 each and use up the total, so even the four characters of c.txt are left out and only
// named. Order therefore decides which files get in.
TEST(ComposeTurnText, FilesShareTheBudgetAndTheRestIsNamed) {
  const auto text = compose_turn_text(
      "see these", {upload("a.csv", std::string(150'000, 'a')), upload("b.log", std::string(120'000, 'b')),
                    upload("c.txt", "late"), upload("chart.png", "png", AttachmentContent::image),
                    upload("doc.pdf", "pdf", AttachmentContent::pdf)});
  const std::string want =
      "see these\n\n"
      "Attached file \"a.csv\" (its first 100,000 of 150,000 characters; the rest was not sent):\n```csv\n" +
      std::string(100'000, 'a') +
      "\n```\n\n"
      "Attached file \"b.log\" (its first 100,000 of 120,000 characters; the rest was not sent):\n```log\n" +
      std::string(100'000, 'b') +
      "\n```\n\n"
      "[Attached file \"c.txt\" (4 characters) was not included: the message already holds 200,000 characters of "
      "files]\n\n"
      "[Attached image \"chart.png\"]\n\n"
      "[Attached PDF \"doc.pdf\"]";
  EXPECT_EQ(text, want);
}

// The fence must be longer than the longest run of backticks in the file, or the file would close
// it early: five inside need six outside, and three is the least. A newline at the file's end is
// not doubled before the closing fence.
TEST(ComposeTurnText, FenceTagAndCharacters) {
  struct Case {
    const char* what;
    ResolvedAttachment file;
    std::string want;
  };
  // The last row holds 100,001 characters in 100,002 bytes. Its cut keeps the accented letter and
  // 99,999 others, which is 100,000 characters but 100,001 bytes, so a count in bytes would give a
  // different text.
  const std::vector<Case> cases = {
      {"five backticks", upload("data.json", "x`````y\n"),
       "Attached file \"data.json\":\n``````json\nx`````y\n``````"},
      {"last extension", upload("archive.tar.gz", "z"), "Attached file \"archive.tar.gz\":\n```gz\nz\n```"},
      {"no dot", upload("README", "r"), "Attached file \"README\":\n```\nr\n```"},
      {"long or odd extension", upload("a.verylongext", "r"), "Attached file \"a.verylongext\":\n```\nr\n```"},
      {"characters, not bytes", upload("e.txt", std::string(100'001, 'x').replace(0, 1, "\u00e9")),
       "Attached file \"e.txt\" (its first 100,000 of 100,001 characters; the rest was not sent):\n```txt\n\u00e9" +
           std::string(99'999, 'x') + "\n```"},
  };
  // The message is blank, so the text begins with the file itself and has no empty lines in front.
  for (const auto& c : cases) EXPECT_EQ(compose_turn_text("  \n", {c.file}), c.want) << c.what;
}

}  // namespace
}  // namespace corvane::agent
