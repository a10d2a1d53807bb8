// The shell's logic without a display: the interface table built from a fixture folder,
// the page's policy, the main window's placement, the context's checks and the runtime
// program's discovery.
#include <openssl/sha.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/base64.hpp"
#include "desktop/shell/app_context.hpp"
#include "desktop/shell/icon_pixels.hpp"
#include "desktop/shell/interface_files.hpp"
#include "desktop/shell/policy.hpp"
#include "desktop/shell/shell.hpp"

namespace corvane::desktop {
// Holds the shell's functions against results obtained separately from them. Served bodies and
// script hashes are recomputed from the fixture folder on disk, placements are compared with fixed
// numbers, and a failing start writes to a temporary file that is read back. The runtime search
// works in a temporary folder whose contents change step by step, so the order of its lines
// matters. This declaration stands outside the unnamed namespace so that the name keeps external
// linkage.
const EmbeddedTable& fixture_interface_table();

namespace {

std::string read_file(const std::filesystem::path& p) {
  // Binary mode keeps the bytes exact for the body and hash comparisons. A file that cannot be
  // opened yields an empty string.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives the form a content security policy uses for a hash source, single quotes included. The
// hash covers every byte, so one changed space gives another source.
std::string sha256_source(std::string_view text) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
  return "'sha256-" + core::b64_encode(std::span<const std::uint8_t>(d, sizeof d)) + "'";
}

// Cuts the policy at each semicolon, drops leading spaces and returns what follows the name and
// one space: from "a 'self'; b x y", the name "b" gives "x y". An absent name gives an empty
// string. A directive that is found must have a value, because substr throws when it starts past
// the end.
std::string directive(const std::string& policy, std::string_view name) {
  std::stringstream s(policy);
  for (std::string d; std::getline(s, d, ';');) {
    while (!d.empty() && d[0] == ' ') d.erase(0, 1);
    if (d.starts_with(name)) return d.substr(name.size() + 1);
  }
  return {};
}

TEST(InterfaceFiles, ServesTheFixtureFolder) {
  const InterfaceFiles files(fixture_interface_table());
  const std::filesystem::path dir = CORVANE_FIXTURE_UI;
  const std::string page = read_file(dir / "index.html");
  struct Case {
    std::string path, key;
  };
  // Paths that name no file, such as "/journal/day?x=1", get the index page so that the interface
  // can route them itself. A missing first slash and a doubled one are mended before the lookup.
  const Case cases[] = {{"/", "/index.html"},
                        {"/journal", "/index.html"},
                        {"/journal/day?x=1", "/index.html"},
                        {"/assets/app.js", "/assets/app.js"},
                        {"/assets/app.js.map", "/assets/app.js.map"},
                        {"assets//chunks/c.js", "/assets/chunks/c.js"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto a = answer_interface_request(files, c.path, "n0nce");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->key, c.key);
    // The leading slash is cut because joining a folder with an absolute path would discard the
    // folder.
    EXPECT_EQ(a->body, read_file(dir / c.key.substr(1)));
    EXPECT_EQ(a->policy.has_value(), c.key == "/index.html");
  }
  // A direct lookup has no fallback to the index page.
  EXPECT_FALSE(files.get("/assets/missing.js"));
  EXPECT_EQ(answer_interface_request(files, "/", "x")->content_type, "text/html");
  EXPECT_EQ(answer_interface_request(files, "/assets/b.js", "x")->content_type, "text/javascript");
}

TEST(InterfaceFiles, ThePagePolicyCarriesEveryScriptHashAndAFreshNonce) {
  const InterfaceFiles files(fixture_interface_table());
  const std::filesystem::path dir = CORVANE_FIXTURE_UI;
  std::set<std::string> expected = {"'self'", sha256_source(read_file(dir / "assets/app.js")),
                                    sha256_source(read_file(dir / "assets/b.js")),
                                    sha256_source(read_file(dir / "assets/chunks/c.js")),
                                    sha256_source("window.inline = 1;")};
  std::set<std::string> nonces;
  // Two rounds show that the hashes stay the same while the nonce changes.
  for (int i = 0; i < 2; ++i) {
    auto a = answer_interface_request(files, "/", make_nonce());
    ASSERT_TRUE(a && a->policy);
    std::stringstream s(directive(*a->policy, "script-src"));
    std::set<std::string> sources;
    for (std::string w; s >> w;) {
      if (w.starts_with("'nonce-")) nonces.insert(w);
      else sources.insert(w);
    }
    EXPECT_EQ(sources, expected);
    // Styles get no nonce or hash, since browsers ignore 'unsafe-inline' in a directive that has
    // either.
    EXPECT_EQ(directive(*a->policy, "style-src"), "'self' 'unsafe-inline'");
  }
  EXPECT_EQ(nonces.size(), 2u);
  // The fixed length makes an edit that lengthens or shortens the base policy show up here.
  EXPECT_EQ(kSecurityPolicy.size(), 204u);
}

TEST(MainWindow, PlacementOnMonitors) {
  struct Case {
    MonitorArea monitor;
    // Width and height come first here, then x and y; the monitor's fields run the other way
    // round.
    WindowPlacement placed;
  };
  // The 1366x768 monitor gets 1284x722, about 94 percent each way, centred at (1366-1284)/2 = 41.
  // At 1280x720 that share would be 677 high, but 680 is expected, and 1024x600 is simply filled.
  // With scale 2 the sizes double to 2406x1360, and the offset is taken after scaling:
  // (2560-2406)/2 = 77, not twice 38. The last monitor's own origin is added: 1920+160 = 2080 and
  // -200+40 = -160.
  const Case cases[] = {
      {{0, 0, 1920, 1080, 1}, {1600, 1000, 160, 40}},
      {{0, 0, 1366, 768, 1}, {1284, 722, 41, 23}},
      {{0, 0, 1280, 720, 1}, {1203, 680, 38, 20}},
      {{0, 0, 2560, 1440, 2}, {2406, 1360, 77, 40}},
      {{0, 0, 1024, 600, 1}, {1024, 600, 0, 0}},
      {{1920, -200, 1920, 1080, 1}, {1600, 1000, 2080, -160}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.monitor.width) + "x" + testing::PrintToString(c.monitor.height));
    EXPECT_EQ(place_main_window(kMainWindowSize, kMainWindowMinimum, c.monitor), c.placed);
  }
}

TEST(AppContext, VersionOrderAndTextsThatDoNotParse) {
  // The result is dereferenced unchecked, so this helper is only for texts that parse.
  auto v = [](std::string_view t) { return *parse_semver(t); };
  EXPECT_EQ(v("0.2.0-alpha.27").pre, "alpha.27");
  EXPECT_TRUE(compare(v("0.2.0-alpha.26"), v("0.2.0-alpha.27")) < 0);
  EXPECT_TRUE(compare(v("0.2.0-alpha.27"), v("0.2.0")) < 0);
  // Numeric parts compare as numbers; as text, "10" would sort before "9".
  EXPECT_TRUE(compare(v("0.2.0-alpha.9"), v("0.2.0-alpha.10")) < 0);
  EXPECT_TRUE(compare(v("1.0.0+a"), v("1.0.0+b")) == 0);
  for (auto bad : {"0.2", "0.2.0-", "01.2.0", "0.2.0-alpha..1", "x.y.z"}) EXPECT_FALSE(parse_semver(bad)) << bad;

  auto tile = compile_label_pattern("tile-*");
  ASSERT_TRUE(tile);
  EXPECT_TRUE(tile->matches("tile-42"));
  EXPECT_FALSE(tile->matches("main"));
  EXPECT_FALSE(compile_label_pattern("tile-[a"));

  // A build whose texts do not parse ends with 101 after one line and opens nothing.
  struct Case {
    const char* name;
    ContextSources sources;
  };
  // Each case spoils one field and leaves the others at their defaults, which are valid, as the
  // last run of this test shows.
  const Case cases[] = {{"pattern", {.window_patterns = {"main", "tile-[*"}}},
                        {"version", {.version = "0.2"}},
                        {"address", {.dev_url = "::not a url"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* err = std::tmpfile();
    bool opened = false;
    // If the callback ran, it would set the flag and return 0, so both the code and the flag would
    // reveal it.
    EXPECT_EQ(run_with_context(c.sources, err, [&](AppContext&) { return opened = true, 0; }), 101);
    EXPECT_FALSE(opened);
    // The stream was just written, so it must be repositioned before it can be read.
    std::rewind(err);
    char buf[512] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, err);
    std::fclose(err);
    const std::string text(buf, n);
    EXPECT_TRUE(text.starts_with("[corvane-desktop] the generated application context failed during creation: "));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  }
  // The callback's return value becomes the exit code; 7 also confirms that the default context
  // holds two window patterns.
  EXPECT_EQ(run_with_context({}, stderr, [](AppContext& c) { return c.window_patterns.size() == 2 ? 7 : 0; }), 7);
}

TEST(RuntimeProgram, FoundFromTheEnvironmentOrBesideTheShell) {
  // The process id keeps test runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("corvane-shell-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto shell = dir / "corvane-desktop";
  const std::string not_found =
      "corvane-runtime not found: build it (cmake --build build --target corvane-runtime) or set CORVANE_RUNTIME_BIN";
  // A path given outright is returned as it stands, though nothing here creates it.
  EXPECT_EQ(find_runtime_program("/some/where", shell), std::filesystem::path("/some/where"));
  EXPECT_EQ(find_runtime_program(nullptr, shell).error(), not_found);
  std::filesystem::create_directory(dir / "corvane-runtime");  // a directory does not count
  EXPECT_EQ(find_runtime_program(nullptr, shell).error(), not_found);
  // The directory has to go first, because a link cannot be created over an existing name.
  std::filesystem::remove(dir / "corvane-runtime");
  std::ofstream(dir / "real-runtime") << "x";
  std::filesystem::create_symlink(dir / "real-runtime", dir / "corvane-runtime");  // links are followed
  // The answer is the link's own path, not the file it points to.
  EXPECT_EQ(find_runtime_program(nullptr, shell), dir / "corvane-runtime");
  // The link still exists, but without the shell's path there is no folder to search.
  EXPECT_EQ(find_runtime_program(nullptr, std::nullopt).error(), not_found);
  std::filesystem::remove_all(dir);

  EXPECT_TRUE(is_shell_command("runtime_connection"));
  EXPECT_FALSE(is_shell_command("runtime"));
  EXPECT_EQ(command_not_found("nope"), "Command nope not found");
}

}  // namespace
}  // namespace corvane::desktop

namespace corvane::desktop {
namespace {

TEST(WindowIcon, MaskGivesTransparencyOnlyWhenNoPixelHasAlpha) {
  using Px = std::vector<std::uint8_t>;
  struct Case {
    const char* name;
    Px bgra, mask, rgba;
  };
  // Pixels come in as blue, green, red, alpha and leave as red, green, blue, alpha. One nonzero
  // alpha, the 200, is enough for the mask to be ignored, so the second pixel keeps its 0.
  // Otherwise the first of each four mask bytes decides: {0,7,7,7} gives 255 and {1,0,0,0} gives
  // 0. A pixel beyond the mask's end gets alpha 0.
  const Case cases[] = {
      {"alpha kept, channels swapped", {1, 2, 3, 200, 4, 5, 6, 0}, {9, 9, 9, 9, 0, 0, 0, 0}, {3, 2, 1, 200, 6, 5, 4, 0}},
      {"no alpha: from the mask", {1, 2, 3, 0, 4, 5, 6, 0}, {0, 7, 7, 7, 1, 0, 0, 0}, {3, 2, 1, 255, 6, 5, 4, 0}},
      {"shorter mask: the rest stays clear", {1, 2, 3, 0, 4, 5, 6, 0}, {0, 0, 0, 0}, {3, 2, 1, 255, 6, 5, 4, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(icon_rgba(c.bgra, c.mask), c.rgba) << c.name;
}

}  // namespace
}  // namespace corvane::desktop
