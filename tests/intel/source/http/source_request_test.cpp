// A spec's requests built for an instrument: urls, query pairs and addresses, the roots
// of dated contracts, the mapping of an instrument, and the status sentences.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "intel/source/acme_spec.hpp"
#include "intel/source/http/source_request.hpp"

namespace corvane::intel {
namespace {

using testing::acme_spec;

TEST(SourceRequest, UrlAndAddress) {
  // The blanks around the base and its three trailing slashes must go, or joining it to a path
  // that starts with a slash would not give the clean url expected below.
  const auto spec = acme_spec(R"({"baseUrl":" https://api.acme.example/v1///"})");
  // The braces hold ticker, instrument and root, in that order. The last argument is the interval
  // in seconds, and leaving it out gives 60.
  const auto r = build_http_request(spec, "/{ticker}/levels", {}, {"NDX", "NQZ6", "NQ"}, "default", std::nullopt);
  EXPECT_EQ(r.url, "https://api.acme.example/v1/NDX/levels");
  EXPECT_EQ(r.address, "/NDX/levels");
  EXPECT_TRUE(r.query.empty());
  EXPECT_EQ(r.interval, 60u);

  const auto q = build_http_request(spec, "/levels", {{"symbol", "{ticker}"}, {"fields", "a b"}}, {"NDX", "", ""},
                                    "gex", 30);
  // The pairs are given as symbol, fields and expected as fields, symbol, so the address does not
  // depend on the order in which they were written.
  EXPECT_EQ(q.query, (NameValues{{"fields", "a b"}, {"symbol", "NDX"}}));
  EXPECT_EQ(q.address, "/levels?fields=a b&symbol=NDX");  // unencoded
  EXPECT_EQ(q.url, "https://api.acme.example/v1/levels");
  EXPECT_EQ(q.pool, "gex");
  EXPECT_EQ(q.interval, 30u);
}

TEST(SourceRequest, PlaceholdersAreFilledInOrder) {
  // The root goes in last, so a ticker holding {root} is filled with it too.
  EXPECT_EQ(fill_placeholders("/{ticker}/{instrument}/{root}/{date}", {"{root}x", "NQ", "nq"}), "/nqx/NQ/nq/{date}");
}

// A root is found only before a futures month letter and one or two year digits, with a venue
// after them. So NQZ226 fails on three digits, NQA6 because A is no month letter, Z6 because
// nothing is left for the root, and NQZ6 for want of a venue.
TEST(SourceRequest, TheRootOfADatedContract) {
  const struct {
    std::string_view id;
    std::optional<std::string> root;
  } cases[] = {
      {"NQZ6.CME", "NQ"}, {"ESH26.CME", "ES"}, {"6EZ5.CME", "6E"}, {"NQ.CME", std::nullopt},
      {"NQZ6", std::nullopt}, {"NQZ226.CME", std::nullopt}, {"NQA6.CME", std::nullopt}, {"Z6.CME", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(contract_root(*core::InstrumentId::parse(c.id)), c.root) << c.id;
}

// Roots are compared without blanks or case, and the first match wins, so SECOND is never reached.
// The lookup does not derive a root itself: NQZ6 matches only when the caller passes NQ as well.
TEST(SourceRequest, TheMappingOfAnInstrument) {
  const auto spec = acme_spec(R"({"instruments":[{"root":" nq ","ticker":"NDX"},{"root":"NQ","ticker":"SECOND"},
                                                 {"root":"ES","ticker":"SPX"}]})");
  EXPECT_EQ(spec.instrument_mapping("NQ")->ticker, "NDX");
  EXPECT_EQ(spec.instrument_mapping("NQZ6", "NQ")->ticker, "NDX");
  EXPECT_EQ(spec.instrument_mapping("NQZ6"), nullptr);
  EXPECT_EQ(spec.instrument_mapping(" es ")->ticker, "SPX");
  EXPECT_EQ(acme_spec(R"({"instruments":[]})").instrument_mapping("NQ"), nullptr);
}

// The vendor's message loses its outer blanks and trailing full stops before the sentence adds its
// own, so "  invalid key.. " ends in a single one. A status without a wording of its own, such as
// 418 or 302, gets the plain "answered" form.
TEST(SourceRequest, StatusSentences) {
  const struct {
    std::uint16_t status;
    std::optional<std::string> message;
    std::string text;
  } cases[] = {
      {401, "  invalid key.. ", "Acme refused the key (401): invalid key. Change it in Settings \u203a Connections."},
      {403, std::nullopt, "Acme says this account is not entitled to it (403)."},
      {404, "no such ticker", "Acme has nothing there (404): no such ticker."},
      {429, std::nullopt, "Acme is rate limiting the requests (429)."},
      {503, std::nullopt, "Acme had a problem (503)."},
      {500, "db down", "Acme had a problem (500): db down."},
      {418, std::nullopt, "Acme answered 418."},
      {302, std::nullopt, "Acme answered 302."},
  };
  for (const auto& c : cases) EXPECT_EQ(http_status_text("Acme", c.status, c.message), c.text) << c.status;
}

// The second argument is a dotted path into the JSON body. A number found there is turned into
// text, while a blank text, a missing member or a body that is not JSON counts as no message.
TEST(SourceRequest, TheVendorsOwnWordsInAnErrorAnswer) {
  EXPECT_EQ(vendor_error_message(R"({"error":"bad key"})", "error"), "bad key");
  EXPECT_EQ(vendor_error_message(R"({"detail":{"msg":42}})", "detail.msg"), "42");
  EXPECT_EQ(vendor_error_message(R"({"error":"  "})", "error"), std::nullopt);
  EXPECT_EQ(vendor_error_message("<html>no</html>", "error"), std::nullopt);
  EXPECT_EQ(vendor_error_message(R"({"other":1})", "error"), std::nullopt);
}

}  // namespace
}  // namespace corvane::intel
