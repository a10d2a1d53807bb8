// The shell's plain commands over a scripted platform: argument rules, links, dialogs,
// the file limits and the strict base64 of both directions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base64.hpp"
#include "core/json/json.hpp"
#include "desktop/shell/commands.hpp"
#include "desktop/shell/strict_base64.hpp"

namespace corvane::desktop {
namespace {

namespace fs = std::filesystem;
using core::json::Value;

// Answers each call from a field the test sets and records what it was given. Left untouched, it
// accepts the exit, opens URLs successfully and cancels both dialogs.
struct ScriptedPlatform final : CommandPlatform {
  bool exit_accepted = true;
  std::vector<int> exit_requests, exits_now;
  std::vector<std::pair<std::string, std::optional<std::string>>> notices;
  std::vector<std::string> opened;
  // A default-constructed expected holds success, so only tests of a failing open need to assign
  // it.
  std::expected<void, std::string> open_answer;
  // Two levels of outcome: an empty optional is a cancelled dialog, while a single Entry may
  // itself carry an error instead of a path.
  std::optional<std::vector<Entry>> picked;  // none: cancelled
  std::optional<Entry> saved;                // none: cancelled
  int pick_dialogs = 0, save_dialogs = 0;
  bool last_multiple = false;
  std::vector<FileFilter> last_filters;
  std::string last_suggested;
  std::vector<std::string> logs;

  bool request_exit(int code) override {
    exit_requests.push_back(code);
    return exit_accepted;
  }
  void exit_now(int code) override { exits_now.push_back(code); }
  void show_notification(const std::string& t, const std::optional<std::string>& b) override {
    notices.emplace_back(t, b);
  }
  std::expected<void, std::string> open_url(const std::string& url) override {
    opened.push_back(url);
    return open_answer;
  }
  // Hands back the scripted list whatever `multiple` says, so a test can return two files to a
  // command that asked for one.
  std::optional<std::vector<Entry>> pick_files(bool multiple, const std::vector<FileFilter>& f) override {
    ++pick_dialogs;
    last_multiple = multiple;
    last_filters = f;
    return picked;
  }
  std::optional<Entry> save_file(const std::string& name, const std::vector<FileFilter>& f) override {
    ++save_dialogs;
    last_suggested = name;
    last_filters = f;
    return saved;
  }
  void log(std::string_view line) override { logs.emplace_back(line); }
};

// Uses EXPECT because ASSERT cannot return from a non-void function; after a failed parse the test
// goes on with a default Value.
Value args(std::string_view text) {
  auto v = core::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// Flattens both outcomes into one string, so a single comparison checks success or failure along
// with its content.
std::string text(const CommandResult& r) { return r ? core::json::print(*r) : "error: " + r.error(); }

// Gives each test its own folder, named from the process id and test name so that parallel
// processes do not collide. Aliases of this fixture serve as suite names for TEST_F.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvane-cmd-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path file(std::string_view name, std::size_t size, char fill = 'x') {
    const auto p = dir_ / name;
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before its path is returned.
    std::ofstream(p, std::ios::binary) << std::string(size, fill);
    return p;
  }
  fs::path dir_;
  ScriptedPlatform platform_;
};

TEST(ShellCommands, OpenExternalChecksTheSchemeOnly) {
  struct Case {
    std::string_view url;
    bool passes;
  };
  // A bare "mailto:" passes, but http and https need both slashes, so "https:/x" is refused. Case
  // is ignored, and a leading space is not trimmed away.
  const Case cases[] = {{"HTTPS://X/Y", true}, {"http://a", true},   {"mailto:", true},   {"MailTo:x@y", true},
                        {"ftp://x", false},    {"http:/", false},    {"", false},         {"https:/x", false},
                        {"file:///etc", false}, {" https://x", false}, {"javascript:x", false}};
  for (const auto& c : cases) {
    // A fresh platform for each case keeps the count of opened URLs at zero or one.
    ScriptedPlatform p;
    auto r = run_open_external(p, Value(core::json::Object{{"url", Value(c.url)}}));
    if (c.passes) {
      EXPECT_EQ(text(r), "null") << c.url;
      ASSERT_EQ(p.opened.size(), 1u) << c.url;
      EXPECT_EQ(p.opened[0], c.url);
    } else {
      EXPECT_EQ(text(r), fmt::format("error: refusing to open {}: only http, https and mailto URLs are allowed", c.url));
      EXPECT_TRUE(p.opened.empty()) << c.url;
    }
  }
  ScriptedPlatform p;
  // An allowed URL can still fail in the platform, and its message comes back without added
  // wording.
  p.open_answer = std::unexpected(std::string("no handler for the address"));
  EXPECT_EQ(text(run_open_external(p, args(R"({"url":"https://x"})"))), "error: no handler for the address");
  EXPECT_EQ(text(run_open_external(p, args("{}"))),
            "error: invalid args `url` for command `open_external`: command open_external missing required key url");
  EXPECT_EQ(text(run_open_external(p, args(R"({"url":5})"))),
            "error: invalid args `url` for command `open_external`: invalid type: integer `5`, expected a string");
}

TEST(ShellCommands, NotifyAndQuit) {
  ScriptedPlatform p;
  EXPECT_EQ(text(run_notify(p, args(R"({"title":"Filled"})"))), "null");
  EXPECT_EQ(text(run_notify(p, args(R"({"title":"A","body":null})"))), "null");
  EXPECT_EQ(text(run_notify(p, args(R"({"title":"B","body":"","extra":1})"))), "null");
  ASSERT_EQ(p.notices.size(), 3u);
  // A missing body and a null body both arrive as no body, while an empty string stays a present,
  // empty body.
  EXPECT_EQ(p.notices[0].second, std::nullopt);
  EXPECT_EQ(p.notices[1].second, std::nullopt);
  EXPECT_EQ(p.notices[2].second, std::optional<std::string>(""));
  EXPECT_EQ(text(run_notify(p, args(R"({"body":"x"})"))),
            "error: invalid args `title` for command `notify`: command notify missing required key title");
  EXPECT_EQ(text(run_notify(p, args(R"({"title":"x","body":[1]})"))),
            "error: invalid args `body` for command `notify`: invalid type: sequence, expected a string");
  // Still three: calls with bad arguments are refused before a notification is shown.
  EXPECT_EQ(p.notices.size(), 3u);

  EXPECT_EQ(text(run_quit(p)), "null");
  EXPECT_EQ(p.exit_requests, std::vector<int>{0});
  EXPECT_TRUE(p.exits_now.empty());
  // When the polite request is turned down, quit falls back to an immediate exit with the same
  // code 0, writes one log line and still answers null.
  p.exit_accepted = false;
  EXPECT_EQ(text(run_quit(p)), "null");
  EXPECT_EQ(p.exits_now, std::vector<int>{0});
  EXPECT_EQ(p.logs.size(), 1u);

  // Converts to false when the name is not one it handles. Matching is case-sensitive, so "Quit"
  // is not "quit".
  EXPECT_FALSE(run_plain_command(p, "Quit", Value::object()));
  EXPECT_FALSE(run_plain_command(p, "runtime_connection", Value::object()));
  EXPECT_TRUE(run_plain_command(p, "notify", args(R"({"title":"t"})")));
}

using PickFiles = TempDir;

TEST_F(PickFiles, CancelledAndSingleAndLimits) {
  // One file exactly at the limit and one a single byte over pin the comparison as inclusive.
  const auto exact = file("exact.bin", kMaxPickedFileBytes);
  const auto over = file("over.bin", kMaxPickedFileBytes + 1);
  const auto small = file("small.txt", 1, 'A');

  // Nothing is scripted yet, so the dialog counts as cancelled, which yields an empty array and
  // not an error.
  EXPECT_EQ(text(run_pick_files(platform_, args(R"({"multiple":true,"filters":[]})"))), "[]");
  EXPECT_TRUE(platform_.last_filters.empty());

  // Two entries come back although one was asked for; only the first may appear in the result.
  platform_.picked = std::vector<CommandPlatform::Entry>{small, exact};
  auto one = run_pick_files(platform_, args(R"({"multiple":false,"filters":[]})"));
  ASSERT_TRUE(one) << one.error();
  ASSERT_EQ(one->as_array().size(), 1u);
  EXPECT_FALSE(platform_.last_multiple);
  // The byte 'A' encodes to "QQ==". The path is pasted in unescaped, so this expects a temporary
  // folder whose name needs no JSON escaping.
  EXPECT_EQ(core::json::print(one->as_array()[0]),
            fmt::format(R"({{"dataBase64":"QQ==","name":"small.txt","path":"{}"}})", small.string()));

  platform_.picked = std::vector<CommandPlatform::Entry>{exact};
  auto big = run_pick_files(platform_, args(R"({"multiple":true,"filters":[]})"));
  ASSERT_TRUE(big) << big.error();
  EXPECT_EQ(big->as_array()[0].as_object().find("dataBase64")->as_string().size(),
            core::b64_encoded_size(kMaxPickedFileBytes));

  // One oversized file fails the whole pick, even with a valid file ahead of it, and the message
  // names the offender.
  platform_.picked = std::vector<CommandPlatform::Entry>{small, over};
  EXPECT_EQ(text(run_pick_files(platform_, args(R"({"multiple":true,"filters":[]})"))),
            "error: " + over.string() + " is larger than 64 MB");

  platform_.picked = std::vector<CommandPlatform::Entry>{dir_ / "gone"};
  // Only the prefix is compared, leaving the wording for a missing file open; rfind at position 0
  // acts as a starts-with test.
  EXPECT_EQ(text(run_pick_files(platform_, args(R"({"multiple":true,"filters":[]})"))).rfind("error: ", 0), 0u);
  // An entry that is already an error passes its message through unchanged.
  platform_.picked = std::vector<CommandPlatform::Entry>{std::unexpected(std::string("not a local path"))};
  EXPECT_EQ(text(run_pick_files(platform_, args(R"({"multiple":true,"filters":[]})"))), "error: not a local path");
}

TEST(ShellCommands, FiltersAndArguments) {
  struct Case {
    std::string_view args, outcome;
  };
  // The outcome is either the parsed filters in short form or the exact error. A filter may be an
  // object, whose unknown keys are ignored, or a two-element array of name and extensions.
  const Case cases[] = {
      {R"({"multiple":true,"filters":[{"name":"CSV","extensions":["csv","txt"]}]})", "CSV:csv,txt;"},
      {R"({"multiple":true,"filters":[["CSV",["csv","txt"]]]})", "CSV:csv,txt;"},
      {R"({"multiple":true,"filters":[{"name":"A","extensions":[],"extra":{"x":1}},["B",["b"]]]})", "A:;B:b;"},
      {R"({"multiple":true,"filters":[{"name":"CSV"}]})",
       "invalid args `filters` for command `pick_files`: missing field `extensions`"},
      {R"({"multiple":true,"filters":[{"extensions":[]}]})",
       "invalid args `filters` for command `pick_files`: missing field `name`"},
      {R"({"multiple":true,"filters":[["CSV"]]})",
       "invalid args `filters` for command `pick_files`: invalid length 1, expected struct FileFilter with 2 elements"},
      {R"({"multiple":true,"filters":[["CSV",["csv"],3]]})",
       "invalid args `filters` for command `pick_files`: invalid length 3, expected fewer elements in array"},
      {R"({"multiple":true,"filters":[{"name":1,"extensions":[]}]})",
       "invalid args `filters` for command `pick_files`: invalid type: integer `1`, expected a string"},
      {R"({"multiple":true,"filters":null})",
       "invalid args `filters` for command `pick_files`: invalid type: null, expected a sequence"},
      {R"({"multiple":true})",
       "invalid args `filters` for command `pick_files`: command pick_files missing required key filters"},
      {R"({"filters":[]})",
       "invalid args `multiple` for command `pick_files`: command pick_files missing required key multiple"},
      {R"({"multiple":"yes","filters":[]})",
       "invalid args `multiple` for command `pick_files`: invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    ScriptedPlatform p;
    auto r = run_pick_files(p, args(c.args));
    if (!r) {
      EXPECT_EQ(r.error(), c.outcome) << c.args;
      // Arguments are checked in full before the user sees a dialog.
      EXPECT_EQ(p.pick_dialogs, 0) << c.args;
      continue;
    }
    // The dialog is cancelled here, but the platform has already recorded the filters. One named
    // CSV with csv and txt becomes "CSV:csv,txt;", and an empty extension list leaves "A:;".
    std::string shown;
    for (const auto& f : p.last_filters) {
      shown += f.name + ":";
      for (std::size_t i = 0; i < f.extensions.size(); ++i) shown += (i ? "," : "") + f.extensions[i];
      shown += ";";
    }
    EXPECT_EQ(shown, c.outcome) << c.args;
  }
}

using SaveFile = TempDir;

TEST_F(SaveFile, DecodesBeforeTheDialogAndWritesWhole) {
  const auto target = dir_ / "out.bin";
  auto save = [&](std::string_view data) {
    return run_save_file(platform_, Value(core::json::Object{{"suggestedName", Value("report.csv")},
                                                             {"dataBase64", Value(data)},
                                                             {"filters", Value::array()}}));
  };
  auto contents = [&] {
    std::ifstream in(target, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // "QQ" lacks its padding, so the command fails while the dialog count stays at zero: a user is
  // never asked to place data that cannot be decoded.
  EXPECT_EQ(text(save("QQ")), "error: invalid payload: Invalid padding");
  EXPECT_EQ(platform_.save_dialogs, 0);
  // Cancelling is a normal answer, false, and differs from both a written file (true) and an
  // error.
  EXPECT_EQ(text(save("QQ==")), "false");  // cancelled
  EXPECT_EQ(platform_.last_suggested, "report.csv");
  platform_.saved = CommandPlatform::Entry(target);
  EXPECT_EQ(text(save("QQ==")), "true");
  EXPECT_EQ(contents(), "A");
  // An empty payload is valid and must truncate the target: the "A" from the previous save has to
  // be gone.
  EXPECT_EQ(text(save("")), "true");
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(contents(), "");
  // The parent folder does not exist and is not created, so the error carries the full path and
  // the system's reason.
  platform_.saved = CommandPlatform::Entry(dir_ / "no-such-dir" / "x");
  EXPECT_EQ(text(save("QQ==")), "error: could not write " + (dir_ / "no-such-dir" / "x").string() +
                                    ": No such file or directory");
  EXPECT_EQ(text(run_save_file(platform_, args(R"({"dataBase64":"","filters":[]})"))),
            "error: invalid args `suggestedName` for command `save_file`: command save_file missing required key "
            "suggestedName");
}

TEST(StrictBase64, RefusesWhatTheLenientReaderTakes) {
  struct Case {
    std::string_view in, out;  // out: the bytes, or "!" and the fault
  };
  // Faults name the byte in decimal and its zero-based offset. In "QR==" the R (82) has value 17,
  // binary 010001, whose low four bits belong to no output byte and must be zero. "QUJ=" fails
  // likewise on the low two bits of J, while "QUI=" passes. One character beyond a full group of
  // four is a length fault; two or three are a padding fault.
  const Case cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QQ", "!Invalid padding"},
      {"QQ=", "!Invalid padding"},
      {"QQ===", "!Invalid padding"},
      {"QUJD====", "!Invalid padding"},
      {"Q", "!Invalid input length: 1"},
      {"QUJDR", "!Invalid input length: 5"},
      {"QR==", "!Invalid last symbol 82, offset 1."},
      {"QUJ=", "!Invalid last symbol 74, offset 2."},
      {"QQ= =", "!Invalid symbol 32, offset 3."},
      {"Q Q==", "!Invalid symbol 32, offset 1."},
      {"QQ==\n", "!Invalid symbol 10, offset 4."},
      {"QQ-_", "!Invalid symbol 45, offset 2."},
      {"QQ=A", "!Invalid symbol 61, offset 2."},
  };
  for (const auto& c : cases) {
    auto r = strict_b64_decode(c.in);
    // No decoded result in the table begins with "!", so the marker cannot be confused with real
    // output.
    if (c.out.starts_with("!")) {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error(), c.out.substr(1)) << c.in;
    } else {
      ASSERT_TRUE(r) << c.in << ": " << r.error();
      EXPECT_EQ(std::string(r->begin(), r->end()), c.out);
    }
  }
  // Every length of every byte value round-trips through the writer.
  std::string bytes;
  // The string grows by one byte per pass, from 1 to 256, so each padding form recurs and the last
  // pass holds all byte values.
  for (int i = 0; i < 256; ++i) {
    bytes.push_back(static_cast<char>(i));
    auto r = strict_b64_decode(core::b64_encode(bytes));
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(std::string(r->begin(), r->end()), bytes);
  }
}

TEST(ShellCommands, PathsBecomeUtf8) {
  EXPECT_EQ(path_text(fs::path("/tmp/caf\xC3\xA9.csv")), "/tmp/caf\xC3\xA9.csv");
  // The invalid byte FF turns into one U+FFFD, encoded EF BF BD. The literal is split because "b"
  // is a hex digit and would otherwise join the escape.
  EXPECT_EQ(path_text(fs::path("/tmp/a\xFF" "b")), "/tmp/a\xEF\xBF\xBD" "b");
  // C0 AF is an overlong form and not valid UTF-8; each of its two bytes gets its own replacement
  // character.
  EXPECT_EQ(path_text(fs::path("/tmp/\xC0\xAF")), "/tmp/\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace corvane::desktop
