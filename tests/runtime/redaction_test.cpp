// The redaction layer: the two process-wide lists, the scrubbers over them and
// redact_text's home folder and pattern rules, one row per case. The lists only grow and
// are shared by every test of the program, so each row uses words of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "runtime/redact_text.hpp"
#include "runtime/redaction.hpp"
#include "runtime/redaction_lists.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#define CORVANE_ALLOCATION_HOOKS 1
#endif

namespace corvane::runtime {
namespace {

const std::string kToken = "tst_" + std::string(60, 'a') + "0b1c";  // 64 lower-case hex digits

enum class Scrubber { redacted, private_names, account_ids, redact_text };

struct Row {
  std::string what;
  std::vector<std::string> secrets;
  std::vector<std::string> names;
  Scrubber scrubber;
  std::vector<std::string> account_ids;
  std::string text;
  std::string expected;
};

// No HOME and no USERPROFILE unless a row gives them.
EnvLookup env_of(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

std::string run(const Row& row, const EnvLookup& env = env_of({})) {
  switch (row.scrubber) {
    case Scrubber::redacted: return scrub_redacted(row.text).str();
    case Scrubber::private_names: {
      // The scrubber of many texts answers as scrub_private does.
      auto one = scrub_private(std::string_view(row.text)).str();
      EXPECT_EQ(PrivateScrubber()(row.text).str(), one) << row.what;
      return one;
    }
    case Scrubber::account_ids: return scrub_account_ids(row.account_ids, row.text);
    case Scrubber::redact_text: return redact_text(row.account_ids, row.text, env);
  }
  return {};
}

TEST(Redaction, EdgeCases) {
  const std::vector<Row> rows = {
      {"a 7-byte secret stays, an 8-byte one goes", {"sev7sec", "eight8se"}, {}, Scrubber::redacted, {},
       "a sev7sec b eight8se", "a sev7sec b [redacted]"},
      {"a name of 2 characters is ignored, one of 3 is kept trimmed", {}, {"  Qx  ", "  Qxy \u00a0"},
       Scrubber::private_names, {}, "Qx and Qxy", "Qx and [private]"},
      {"three characters, four bytes", {}, {"Zo\u00eb"}, Scrubber::private_names, {}, "by Zo\u00eb.", "by [private]."},
      {"the longer name goes first", {}, {"Marabel", "Marabel Quillon"}, Scrubber::private_names, {},
       "Marabel Quillon and Marabel", "[private] and [private]"},
      {"a secret holding a shorter one goes whole", {"ppqqrrss", "ppqqrrsstt"}, {}, Scrubber::redacted, {},
       "ppqqrrsstt ppqqrrss", "[redacted] [redacted]"},
      {"a token with nothing remembered", {}, {}, Scrubber::redacted, {}, "x" + kToken + "y", "x[redacted]y"},
      {"a token in scrub_private", {}, {}, Scrubber::private_names, {}, kToken, "[redacted]"},
      {"a secret, a name and a token in one text", {"mixsecret9"}, {"Ottoline"}, Scrubber::private_names, {},
       "Ottoline used mixsecret9 and " + kToken, "[private] used [redacted] and [redacted]"},
      {"a token in scrub_account_ids", {}, {}, Scrubber::account_ids, {}, kToken + ".", "[redacted]."},
      {"a longer run of hex digits keeps its tail", {}, {}, Scrubber::redacted, {}, kToken + "ff", "[redacted]ff"},
      {"upper-case digits are no token", {}, {}, Scrubber::redacted, {}, "tst_" + std::string(60, 'A') + "0B1C",
       "tst_" + std::string(60, 'A') + "0B1C"},
      {"63 digits are no token", {}, {}, Scrubber::redacted, {}, kToken.substr(0, 67), kToken.substr(0, 67)},
      {"but rule 11 takes an upper-case one", {}, {}, Scrubber::redact_text, {},
       "id tst_" + std::string(60, 'A') + "0B1C", "id [redacted]"},
      {"and a 63-digit one", {}, {}, Scrubber::redact_text, {}, kToken.substr(0, 67), "[redacted]"},
      // An id no other test of this program remembers: the remembered names are the
      // process's, and a test that runs the whole runtime remembers its paper account's.
      {"an account id given, not remembered", {}, {}, Scrubber::account_ids, {"paper-edge-cases"},
       "on paper-edge-cases today", "on [account] today"},
      {"no account ids: scrub_private only", {}, {"Quentinova"}, Scrubber::account_ids, {},
       "Quentinova on paper-edge-cases", "[private] on paper-edge-cases"},
      {"a remembered secret wins over a pattern", {"vault.example.com:8443"}, {}, Scrubber::redact_text, {},
       "at vault.example.com:8443", "at [redacted]"},
      {"bearer after a header key", {}, {}, Scrubber::redact_text, {}, "Authorization: Bearer x",
       "Authorization=[redacted] [redacted]"},
      {"password, its key as written", {}, {}, Scrubber::redact_text, {}, "Password : hunter2 next",
       "Password=[redacted] next"},
      {"a value ends at a comma", {}, {}, Scrubber::redact_text, {}, "PASSWORD=s3cr3t,other", "PASSWORD=[redacted],other"},
      {"a link with a token parameter", {}, {}, Scrubber::redact_text, {}, "see https://example.com/cb?token=abc123",
       "see [link][redacted]"},
      {"a link of any scheme", {}, {}, Scrubber::redact_text, {}, "(wss://feed.example.org/ws)", "([link])"},
      {"an e-mail address", {}, {}, Scrubber::redact_text, {}, "mail jo.doe+x@mail.example.co", "mail [email]"},
      {"IPv4 with a port", {}, {}, Scrubber::redact_text, {}, "at 10.0.0.12:8080.", "at [ip]."},
      {"IPv6, shortened", {}, {}, Scrubber::redact_text, {}, "via fe80::1ff:fe23:4567:890a now", "via [ip] now"},
      {"a .local host with a port", {}, {}, Scrubber::redact_text, {}, "printer.local:631 down", "[host] down"},
      {"a dotted name with a port", {}, {}, Scrubber::redact_text, {}, "gw.tradeco.zz:4443", "[host]"},
      {"a Linux home folder in a path", {}, {}, Scrubber::redact_text, {}, "/home/trader/notes.md",
       "~/notes.md"},
      {"40 letters and digits", {}, {}, Scrubber::redact_text, {}, "k " + std::string(39, 'q') + "7",
       "k [redacted]"},
      {"40 letters only", {}, {}, Scrubber::redact_text, {}, "k " + std::string(40, 'q'), "k " + std::string(40, 'q')},
      {"an account-like id", {}, {}, Scrubber::redact_text, {}, "acct ABC12345 ok", "acct [account] ok"},
      {"seven digits", {}, {}, Scrubber::redact_text, {}, "ref 1234567", "ref [number]"},
      {"six digits stay", {}, {}, Scrubber::redact_text, {}, "ref 123456", "ref 123456"},
      {"a letter outside ASCII is a word boundary", {}, {}, Scrubber::redact_text, {}, "\u00e91234567",
       "\u00e9[number]"},
      {"white space outside ASCII separates a bearer token", {}, {}, Scrubber::redact_text, {},
       "bearer\u00a0tok.en", "Bearer [redacted]"},
  };
  for (const auto& row : rows) {
    for (const auto& s : row.secrets) remember_secret(s);
    for (const auto& n : row.names) remember_private_name(n);
    EXPECT_EQ(run(row), row.expected) << row.what;
  }
}

// The filters over a list: a text is sampled every `stride` bytes, so an entry must be found
// at every position against the block of samples and the text's ends, for each stride a
// list's shortest entry gives; and a text sharing no byte pair with the lists passes none.
TEST(RedactionLists, AnEntryIsFoundAtEveryPositionWhateverTheStride) {
  struct Case {
    const char* what;
    std::vector<std::string> a;
    std::vector<std::string> b;
    std::size_t stride;
  };
  const Case cases[] = {
      {"a name of 3 bytes: every second byte", {"Kqz", "Kqzvwxy"}, {}, 2},
      {"5-byte entries: every fourth", {"Vw#x5"}, {}, 4},
      {"secrets of 8 bytes or more: every sixth", {}, {"Zq8#Lm2!", "Zq8#Lm2!-and-longer"}, kMaxStride},
      {"the smaller stride of the two lists", {"Zq8#Lm2!"}, {"Vw#x"}, 3},
      {"bytes outside ASCII", {"Zo\u00eb"}, {"\u00e9t\u00e9-secret"}, 3},
  };
  for (const auto& c : cases) {
    Needles a;
    Needles b;
    for (const auto& e : c.a) a.add(e);
    for (const auto& e : c.b) b.add(e);
    EXPECT_EQ(std::min(a.stride(), b.stride()), c.stride) << c.what;
    for (std::size_t n = 0; n < 40; ++n)
      EXPECT_FALSE(may_hold_either(std::string(n, '.'), a, b)) << c.what << ": " << n << " dots";
    for (const auto* list : {&c.a, &c.b}) {
      const Needles& owner = list == &c.a ? a : b;
      for (const auto& e : *list) {
        for (std::size_t before = 0; before < 3 * kMaxStride + 2; ++before) {
          for (std::size_t after = 0; after < kMaxStride + 2; ++after) {
            const std::string text = std::string(before, '.') + e + std::string(after, '.');
            EXPECT_TRUE(may_hold_either(text, a, b)) << c.what << ": " << before << "+" << e << "+" << after;
            EXPECT_NE(owner.first_held(text, 0), Needles::npos) << c.what << ": " << before << "+" << e;
          }
        }
      }
    }
  }
}

TEST(Redaction, RememberingTwiceKeepsOneEntry) {
  static int run = 0;  // words of their own for each repetition of the test
  const auto n = std::to_string(++run);
  const auto secrets = known_secret_count();
  const auto names = private_name_count();
  remember_secret("twice-remembered-secret-" + n);
  remember_secret("twice-remembered-secret-" + n);
  remember_private_name("Twicename" + n);
  remember_private_name("  Twicename" + n + " ");
  EXPECT_EQ(known_secret_count(), secrets + 1);
  EXPECT_EQ(private_name_count(), names + 1);
}

TEST(Redaction, HomeFolder) {
  const std::string text = R"(C:\Users\Dana\log.txt and c:\Users\Dana\x)";
  const Row row{"", {}, {}, Scrubber::redact_text, {}, text, ""};
  // HOME unset: USERPROFILE's exact occurrences, and rule 10 for the other drive case.
  EXPECT_EQ(run(row, env_of({{"USERPROFILE", R"(C:\Users\Dana)"}})), R"(~\log.txt and ~\x)");
  // A valid HOME of 3 bytes or fewer: no home replacement, USERPROFILE not asked.
  const Row plain{"", {}, {}, Scrubber::redact_text, {}, "/opt in /srv/x", ""};
  EXPECT_EQ(run(plain, env_of({{"HOME", "/op"}, {"USERPROFILE", "/srv/x"}})), "/opt in /srv/x");
  // HOME not UTF-8: USERPROFILE instead.
  EXPECT_EQ(run(plain, env_of({{"HOME", "/op\xff"}, {"USERPROFILE", "/srv/x"}})), "/opt in ~");
  EXPECT_EQ(run(plain, env_of({{"HOME", "/opt"}})), "~ in /srv/x");
}

#ifdef CORVANE_ALLOCATION_HOOKS
thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;
void on_malloc(const volatile void*, std::size_t) {
  if (t_counting) ++t_allocations;
}
void on_free(const volatile void*) {}

template <class F>
std::size_t allocations_during(F f) {
  static const int installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  EXPECT_NE(installed, 0);
  t_allocations = 0;
  t_counting = true;
  f();
  t_counting = false;
  return t_allocations;
}
#endif

TEST(Redaction, NothingToReplaceIsTheInputItself) {
  for (int i = 0; i < 50; ++i) remember_secret("untouched-secret-" + std::to_string(i));
  for (int i = 0; i < 200; ++i) remember_private_name("Untouched Name " + std::to_string(i));
  const std::string line(4096, 'x');
  auto check = [&] {
    const auto redacted = scrub_redacted(line);
    const auto named = scrub_private(line);
    EXPECT_FALSE(redacted.changed());
    EXPECT_FALSE(named.changed());
    EXPECT_EQ(redacted.view().data(), line.data());
    EXPECT_EQ(named.view().data(), line.data());
  };
#ifdef CORVANE_ALLOCATION_HOOKS
  // The count sees an allocation when there is one.
  EXPECT_GT(allocations_during([&] { const std::string with_token = line + kToken; EXPECT_TRUE(scrub_redacted(std::string_view(with_token)).changed()); }), 0u);
  EXPECT_EQ(allocations_during(check), 0u);
#else
  check();
#endif
  // An owned text comes back moved.
  std::string owned = "nothing here " + std::string(64, 'y');
  const char* data = owned.data();
  EXPECT_EQ(scrub_redacted(std::move(owned)).data(), data);
}

// Names are added while other threads scrub a text that holds a short name and a longer
// one beginning with it: each scrub sees the list before or after an addition, never
// half-sorted, so the longer name is never cut by the shorter.
TEST(Redaction, ScrubsDuringAdditions) {
  remember_private_name("Ravel");
  const std::string text = "Ravel Ostrander-Kent, Ravel";
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop.load()) {
        auto out = scrub_private(text).str();
        if (out != "[private] Ostrander-Kent, [private]" && out != "[private], [private]") bad.fetch_add(1);
      }
    });
  for (int i = 0; i < 100; ++i) remember_private_name("Filler Name Number " + std::to_string(i));
  remember_private_name("Ravel Ostrander-Kent");
  for (int i = 100; i < 200; ++i) remember_private_name("Filler Name Number " + std::to_string(i));
  stop.store(true);
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(scrub_private(text).str(), "[private], [private]");
}

}  // namespace
}  // namespace corvane::runtime
