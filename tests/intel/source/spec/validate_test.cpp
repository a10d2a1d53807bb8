// The check of a whole level-source spec: every problem in the order of its steps, and
// each rule's edge on both sides.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "intel/source/acme_spec.hpp"

namespace corvane::intel {
namespace {

using testing::acme_spec;
using Problems = std::vector<std::string>;

// Patches the acme base spec with JSON and compares the complete list of texts that validate()
// returns. One test breaks many rules in a single patch and pins the order of the messages, a
// table then tries rules on either side of their limits, and the last test sets values on the
// built spec that JSON text cannot write. Because whole lists are compared, an extra message fails
// a case just as a missing or moved one does, so a new rule or a changed wording must be carried
// into the expectations here.
Problems problems(std::string_view patch) { return acme_spec(patch).validate(); }

// The tail of the four unknown-placeholder messages for convert and request paths and queries.
// history.path accepts a different set of names, so its message is spelled out in full below.
constexpr std::string_view kRequestNames = "(use {ticker}, {instrument}, {root})";

// The other cases lean on this one: if the base had a problem of its own, its text would turn up
// in the edge cases too and fail those that expect an empty list.
TEST(SpecValidation, TheBaseSpecIsValid) { EXPECT_EQ(problems("{}"), Problems{}); }

// Checking goes on after a failure, so one field can give several messages. The convert path
// x{tickr} gives two: it lacks the leading slash and names an unknown placeholder.
TEST(SpecValidation, EveryProblemInTheOrderOfTheSteps) {
  // In a raw string the \n stays a backslash and an n, and the JSON parser turns it into the line
  // break that the one-line header rule refuses. The arrays replace those of the base, so the
  // indices in the messages count the rows written here.
  const auto got = problems(R"({"version":2,"id":"Acme","name":" ","vendor":"","baseUrl":"ftp://x",
    "auth":{"in":"header","name":"X Key"},
    "headers":{"Authorization":"x","Bad Name":"a\nb"},
    "instruments":[{"root":"nq","ticker":""},
                   {"root":"NQ","ticker":"NDX","convert":{"model":"ratio","ratio":-1}},
                   {"root":"ES","ticker":"SPX","convert":{"model":"request","path":"x{tickr}",
                     "query":{"a":"{root}","b":"{date}"},"multiplier":"m[","additive":"a]","contract":"[]",
                     "everySeconds":4}}],
    "requests":[{"id":"a","package":"!!","path":"levels/{x","everySeconds":4,"asOf":{"path":"t["},"spot":"s]"},
                {"id":"a","package":"Classic","path":"/{date}","query":{"q":"{nope}"},
                 "fields":[{"field":""},{"field":"zg","path":"[=1]","unit":"offset"},{"field":"zg"}],
                 "items":{"path":"[","field":"]","price":"[x]","label":"[=]","unit":"offset"}}],
    "schedule":{"everySeconds":4,"offHoursEverySeconds":4,
                "window":{"start":"09:30","end":"9:30","timeZone":"america/new_york"}},
    "limits":{"resetAt":"7","timeZone":"New York","timeoutMs":99,"errorMessage":"e["},
    "history":{"path":"hist/{ticker}/{x}","link":"]","daysBack":0,"dailyCap":0,
               "tickers":[{"ticker":"NQ","instrument":""}]}})");
  // Two selectors share this text, [] and [x]: neither holds an index, a quoted key or a key=value
  // filter. The escape is the single ellipsis character, not three dots.
  const std::string bracket = "[\u2026] holds an index, a \"key\" or key=value";
  // Some entries depend on earlier rows. The first instrument lacks a ticker, yet its root nq
  // still counts, so NQ in the next row is a second mapping: roots compare without regard to case.
  // The package !! counts as missing although it isn't empty. The second request repeats the id a,
  // and it has no spot, which is why both its offset field and its offset items are refused.
  const Problems expected{
      "version 2 is not supported (this build reads version 1)",
      "id: lower case letters, digits and -, starting with a letter (acme-levels)",
      "name is required",
      "vendor is required",
      "baseUrl must be https:// (plain http:// only to this machine)",
      "auth.name X Key is not a header name",
      "header Authorization: the secret belongs in auth (kept in the keyring), not in the spec",
      "header Bad Name is not a header name",
      "header Bad Name: one line only",
      "instruments[0]: root and ticker are required",
      "instruments[1]: NQ is mapped twice",
      "instruments[1].convert: the ratio must be positive",
      "instruments[2].convert.path must start with /",
      "instruments[2].convert.path: unknown {tickr} in x{tickr} " + std::string(kRequestNames),
      "instruments[2].convert.query: unknown {date} in {date} " + std::string(kRequestNames),
      "instruments[2].convert.multiplier: selector \"m[\": an unclosed [",
      "instruments[2].convert: selector \"a]\": a ] without [",
      "instruments[2].convert: selector \"[]\": " + bracket,
      "instruments[2].convert.everySeconds: at least 5",
      "requests[0]: package is required (the vendor's product name)",
      "requests[0].path must start with /",
      "requests[0].path: an unclosed { in levels/{x",
      "requests[0].everySeconds: at least 5",
      "requests[0].asOf: selector \"t[\": an unclosed [",
      "requests[0].spot: selector \"s]\": a ] without [",
      "requests[0]: map at least one field (or items) of the response to a level",
      "requests[1]: a unique id is required",
      "requests[1].path: unknown {date} in /{date} " + std::string(kRequestNames),
      "requests[1].query: unknown {nope} in {nope} " + std::string(kRequestNames),
      "requests[1].fields[0]: the vendor's field name is required",
      "requests[1].fields[1]: selector \"[=1]\": a filter needs a key: [name=value]",
      "requests[1].fields[1]: an offset needs the request's spot",
      "requests[1].fields[2]: zg is mapped twice in package Classic",
      "requests[1].items: selector \"[\": an unclosed [",
      "requests[1].items: selector \"]\": a ] without [",
      "requests[1].items: selector \"[x]\": " + bracket,
      "requests[1].items: selector \"[=]\": a filter needs a key: [name=value]",
      "requests[1].items: an offset needs the request's spot",
      "schedule.everySeconds: at least 5",
      "schedule.offHoursEverySeconds: at least 5",
      "schedule.window: start and end as HH:MM, not equal",
      "schedule.window.timeZone: unknown time zone america/new_york",
      "limits.resetAt: HH:MM",
      "limits.timeZone: unknown time zone New York",
      "limits.timeoutMs: between 100 and 60000",
      "limits.errorMessage: selector \"e[\": an unclosed [",
      "history.path must start with /",
      "history.path: unknown {x} in hist/{ticker}/{x} (use {ticker}, {package}, {endpoint}, {request}, {date})",
      "history.link: selector \"]\": a ] without [",
      "history.daysBack: at least 1",
      "history.dailyCap: at least 1",
      "history.tickers[0]: ticker and instrument are required",
  };
  EXPECT_EQ(got, expected);
}

// Each patch starts again from the base, so no case sees the changes of another.
TEST(SpecValidation, EachRuleAtItsEdge) {
  // This text also covers the length, which it doesn't mention: 40 letters pass and 41 are refused
  // with the same words.
  const std::string id_text = "id: lower case letters, digits and -, starting with a letter (acme-levels)";
  const std::string scheme = "baseUrl must be https:// (plain http:// only to this machine)";
  const std::string query = "baseUrl takes no query or fragment: put parameters on the requests";
  // The three header names expected with this text come in name order, ApiKey first, although the
  // patch writes X-Api-Key first.
  const std::string secret = ": the secret belongs in auth (kept in the keyring), not in the spec";
  // A session excludes a start or an end of its own, and a start needs its end. A time zone beside
  // a session is accepted.
  const std::string session = "schedule.window: a session (us_rth), or a start and an end (HH:MM)";
  // 24:00 is no valid time here. An end earlier than the start is fine, so a window from 22:00 to
  // 06:00 runs past midnight.
  const std::string not_equal = "schedule.window: start and end as HH:MM, not equal";
  // An empty list means the patched spec must be valid. The limits are inclusive: 5 seconds, and
  // 100 and 60000 ms, pass, while 60001 fails. Package names match without regard to case, hyphens
  // or outer spaces, so Gex Full and gex-FULL collide over zg, but the message quotes the name as
  // written, hence its double space.
  const struct {
    std::string patch;
    Problems problems;
  } cases[] = {
      {R"({"id":"Acme"})", {id_text}},
      {R"({"id":"1acme"})", {id_text}},
      {R"({"id":"-acme"})", {id_text}},
      {R"({"id":"acme_levels"})", {id_text}},
      {R"({"id":""})", {id_text}},
      {R"({"id":")" + std::string(41, 'a') + R"("})", {id_text}},
      {R"({"id":")" + std::string(40, 'a') + R"("})", {}},
      {R"({"baseUrl":"https://anything.example:8443/x"})", {}},
      {R"({"baseUrl":"http://localhost:8080/api"})", {}},
      {R"({"baseUrl":"http://127.0.0.1"})", {}},
      {R"({"baseUrl":"http://[::1]:3000"})", {}},
      {R"({"baseUrl":"  https://api.acme.example/v1/  "})", {}},
      {R"({"baseUrl":"http://LOCALHOST"})", {scheme}},
      {R"({"baseUrl":"http://api.acme.example"})", {scheme}},
      {R"({"baseUrl":"http://127.0.0.1:80:x@evil.example"})", {scheme}},
      {R"({"baseUrl":"http://localhost.evil.example"})", {scheme}},
      {R"({"baseUrl":"HTTPS://api.acme.example?x=1"})", {scheme}},
      {R"({"baseUrl":"ftp://api.acme.example"})", {scheme}},
      {R"({"baseUrl":"https://api.acme.example/v1?key=1"})", {query}},
      {R"({"baseUrl":"https://api.acme.example/v1#top"})", {query}},
      {R"({"auth":{"in":"header","name":"  "}})", {"auth.name is required (the header or parameter the secret goes in)"}},
      {R"({"auth":{"in":"query","name":"api key"}})", {}},
      {R"({"auth":{"in":"header","name":" Authorization "}})", {}},
      {R"({"headers":{"Accept":"application/json","User-Agent":"me"}})", {}},
      {R"({"headers":{"X-Api-Key":"1","ApiKey":"2","X-Auth-Token":"3"}})",
       {"header ApiKey" + secret, "header X-Api-Key" + secret, "header X-Auth-Token" + secret}},
      {R"({"headers":{"Accept":"a\rb"}})", {"header Accept: one line only"}},
      {R"({"instruments":[]})", {"instruments: name at least one (root NQ \u2192 ticker NDX)"}},
      {R"({"instruments":[{"root":"ES","ticker":"SPX","convert":{"model":"additive","additive":15.25}},
                          {"root":"NQ","ticker":"NDX","convert":{"model":"affine","multiplier":0,"additive":1}}]})",
       {"instruments[1].convert: the multiplier must be positive and both finite"}},
      {R"({"requests":[]})", {"requests: at least one"}},
      {R"({"requests":[{"id":" ","package":"P","path":"/","fields":[{"field":"a"}]}]})",
       {"requests[0]: a unique id is required"}},
      {R"({"requests":[{"id":"a","package":"Gex Full","path":"/","fields":[{"field":"zg"}]},
                       {"id":"b","package":" gex-FULL ","path":"/","fields":[{"field":"zg"}]}]})",
       {"requests[1].fields[0]: zg is mapped twice in package  gex-FULL "}},
      {R"({"requests":[{"id":"a","package":"P","path":"/","items":{"path":"l","field":"f","price":"p"}}]})", {}},
      {R"({"schedule":{"everySeconds":5,"offHoursEverySeconds":5}})", {}},
      {R"({"requests":[{"id":"a","package":"P","path":"/","everySeconds":5,"fields":[{"field":"a"}]}]})", {}},
      {R"({"limits":{"timeoutMs":100}})", {}},
      {R"({"limits":{"timeoutMs":60000}})", {}},
      {R"({"limits":{"timeoutMs":60001}})", {"limits.timeoutMs: between 100 and 60000"}},
      {R"({"schedule":{"window":{"start":"24:00","end":"09:30"}}})", {not_equal}},
      {R"({"schedule":{"window":{"session":"us_rth","end":"16:00"}}})", {session}},
      {R"({"schedule":{"window":{"start":"09:30"}}})", {session}},
      {R"({"schedule":{"window":{"session":"us_rth","timeZone":"America/New_York"}}})", {}},
      {R"({"schedule":{"window":{"start":"22:00","end":"06:00","timeZone":"US/Eastern"}}})", {}},
      {R"({"limits":{"resetAt":"00:00"}})", {}},
      {R"({"limits":{"resetAt":"7:60"}})", {"limits.resetAt: HH:MM"}},
      {R"({"history":{"path":"/hist/{ticker}/{endpoint}/{date}","daysBack":1,"dailyCap":1}})", {}},
  };
  // The patch is printed on a failure because the rows have no names, and EXPECT lets the
  // remaining rows run.
  for (const auto& c : cases) EXPECT_EQ(problems(c.patch), c.problems) << c.patch;
}

// JSON has no literal for infinity or NaN, so these values are assigned to the spec directly, past
// the parser.
TEST(SpecValidation, NumbersThatJsonCannotHoldAreRefusedToo) {
  auto spec = acme_spec();
  spec.requests[0].fields[0].scale = std::numeric_limits<double>::infinity();
  // NaN compares false with any number, so a range comparison alone can let it through; the rule
  // has to ask whether the value is finite.
  spec.instruments[0].convert = ConvertAdditive{std::nan("")};
  // The instrument comes first although the request was changed first: the order follows the steps
  // of the check.
  EXPECT_EQ(spec.validate(), (Problems{"instruments[0].convert: the additive must be finite",
                                       "requests[0].fields[0]: scale and offset must be finite"}));
}

}  // namespace
}  // namespace corvane::intel
