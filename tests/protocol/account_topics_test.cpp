// JSON forms of the cloud account's state and tool inputs, and of the topic payloads
// that embed core records whole (levels of an instrument, an account with its standing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/schema.hpp"
#include "protocol/account.hpp"
#include "protocol/topics.hpp"
#include "support/json_reads.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::accepted_both;
using corvane::testing::check_reads;
using corvane::testing::kAccepted;
using corvane::testing::written;

// The schema's required keys in the order it lists them, so the comparisons below check order as
// well. A schema with no "required" gives an empty list.
std::vector<std::string> required_of(const json::Value& schema) {
  std::vector<std::string> out;
  if (const json::Value* req = schema.find("required")) {
    for (const auto& k : req->as_array()) out.push_back(k.as_string());
  }
  return out;
}

// Unset values are written as null, not left out, and the text reads back to an equal state.
TEST(AccountRecords, StateWritesEveryKey) {
  const AccountState off;
  const std::string text = written(off);
  EXPECT_EQ(text,
            R"({"phase":"off","user":null,"verifiedAt":null,"checking":false,"offline":false,"signingIn":false,)"
            R"("problem":null})");
  EXPECT_EQ(accepted_both<AccountState>(text), off);

  AccountState in;
  in.phase = AccountPhase::signed_in;
  // The user is read without a name, which then has to show up as null in the written state.
  in.user = accepted_both<AccountUser>(R"({"email":"me@example.com"})");
  in.verified_at = core::Timestamp(5);
  EXPECT_EQ(written(in),
            R"({"phase":"signed_in","user":{"email":"me@example.com","name":null},"verifiedAt":5,)"
            R"("checking":false,"offline":false,"signingIn":false,"problem":null})");
  EXPECT_EQ(accepted_both<AccountState>(written(in)), in);
  // Reading is looser than writing: the phase may also be an object with the variant as its key,
  // user, verifiedAt and problem may be absent, and the unknown key `later` is ignored.
  EXPECT_EQ(accepted_both<AccountState>(
                R"({"phase":{"unreadable":null},"checking":true,"offline":false,"signingIn":false,"later":1})")
                .phase,
            AccountPhase::unreadable);
  // Phase names are matched exactly, in snake case. The second text also lacks user, verifiedAt
  // and problem, yet the refusal names only signingIn, because the nullable keys are optional on
  // reading.
  check_reads<AccountState>({
      {R"({"phase":"signedIn","checking":false,"offline":false,"signingIn":false})",
       "unknown variant `signedIn`, expected one of `off`, `loading`, `unreadable`, `signed_out`, `signed_in`"},
      {R"({"phase":"off","checking":false,"offline":false})", "missing field `signingIn`"},
  });
}

// Tool inputs are strict where the state is lenient: an unknown key is refused, so a misspelt
// argument cannot pass unnoticed. For `check`, absent and null both read as unset, distinct from
// true.
TEST(AccountRecords, InputsReadOrRefuse) {
  EXPECT_EQ(accepted_both<AccountStatusInput>("{}").check, std::nullopt);
  EXPECT_EQ(accepted_both<AccountStatusInput>(R"({"check":null})").check, std::nullopt);
  EXPECT_EQ(accepted_both<AccountStatusInput>(R"({"check":true})").check, true);
  check_reads<AccountStatusInput>({{R"({"check":true,"force":true})", "unknown field `force`, expected `check`"}});
  // An input without fields accepts an empty array as well as an empty object.
  for (const auto* text : {"{}", "[]"}) {
    EXPECT_EQ(corvane::testing::refusal<AccountSignInInput>(text), kAccepted) << text;
    EXPECT_EQ(corvane::testing::refusal<AccountSignOutInput>(text), kAccepted) << text;
  }
  check_reads<AccountSignInInput>({{R"({"email":"me@example.com"})", "unknown field `email`, there are no fields"}});
  check_reads<AccountSignOutInput>({{R"({"all":true})", "unknown field `all`, there are no fields"}});

  EXPECT_TRUE(required_of(json::schema_document<AccountStatusInput>(json::Direction::input)).empty());
  // The output schema describes what is written, so it requires even the keys that reading lets a
  // sender omit.
  EXPECT_EQ(required_of(json::schema_document<AccountState>(json::Direction::output)),
            (std::vector<std::string>{"phase", "user", "verifiedAt", "checking", "offline", "signingIn", "problem"}));
  const json::Value sign_in = json::schema_document<AccountSignInOutput>(json::Direction::output);
  EXPECT_EQ(required_of(sign_in), std::vector<std::string>{"url"});
  EXPECT_EQ(sign_in.find("description"), nullptr);
}

// Two ways of showing an absent value meet in AccountUpdate: `risk` is written as null, while
// `limits` is dropped altogether. Empty levels are written as an empty array.
TEST(TopicPayloads, EmptyLevelsAndAccountsWithoutRulesOrLimits) {
  LevelsUpdate none;
  // The parse result is dereferenced unchecked, so the symbol and exchange here must be ones that
  // parse.
  none.instrument = *core::InstrumentId::parse("NQZ6", "CME");
  none.as_of = core::Timestamp(3);
  none.provider = "acme";
  EXPECT_EQ(written(none), R"({"instrument":"NQZ6.CME","levels":[],"asOf":3,"provider":"acme"})");
  EXPECT_EQ(accepted_both<LevelsUpdate>(written(none)), none);

  AccountUpdate plain;
  plain.account.id = core::AccountId("paper-main");
  const json::Value v = json::to_value(plain);
  EXPECT_TRUE(v.find("risk")->is_null());
  EXPECT_EQ(v.find("limits"), nullptr);
  // Matching the end of the text pins `risk` as the last key when there are no limits.
  EXPECT_TRUE(written(plain).ends_with(R"(,"risk":null})")) << written(plain);
  // A default LimitsStatus is enough to bring the key back: what counts is whether limits is set,
  // not what it holds.
  plain.limits = core::LimitsStatus{};
  EXPECT_NE(json::to_value(plain).find("limits"), nullptr);

  // `limits` is not required because it can be missing from the output; `risk` is, since null
  // still counts as present. The schema also does not restrict additional properties.
  const json::Value schema = json::schema_document<AccountUpdate>(json::Direction::output);
  EXPECT_EQ(required_of(schema), (std::vector<std::string>{"account", "summary", "risk"}));
  EXPECT_EQ(schema.find("additionalProperties"), nullptr);
}

}  // namespace
}  // namespace corvane::protocol
