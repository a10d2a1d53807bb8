// The JSON forms of the MCP client tools: kinds and policies as words or one-key
// objects, the optional name and policy of a new client, and the written records.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "runtime/mcp/mcp_records.hpp"
#include "support/json_reads.hpp"

namespace corvane::runtime::mcp {
namespace {

namespace json = core::json;

using corvane::testing::value_refusal;

// One input and what reading it must give: "<accepted>" or the exact refusal. In the first table
// an empty outcome stands for the long message that lists the kinds.
struct Row {
  std::string_view text;
  std::string_view outcome;
};

TEST(McpClientRecords, InputsReadWordsAndOneKeyObjects) {
  constexpr std::string_view kKinds =
      "expected one of `claude-desktop`, `claude-code`, `codex`, `cursor`, `other`";
  // An array is read by position as kind, name, policy. The last two may be left out or null, the
  // kind neither, and a fourth element is an error, as is an unknown key.
  const Row add[] = {
      {R"({"kind":"claude-desktop"})", "<accepted>"},
      {R"({"kind":"other","name":null,"policy":null})", "<accepted>"},
      {R"(["cursor"])", "<accepted>"},
      {R"(["cursor","Mine","read_only"])", "<accepted>"},
      {R"(["cursor","Mine","read_only",1])", "invalid length 4, expected fewer elements in array"},
      {R"([])", "invalid length 0, expected struct McpAddClientInput with 3 elements"},
      {R"({"kind":"claude_desktop"})", ""},
      {R"({"kind":"codex","policy":"Supervised"})",
       "unknown variant `Supervised`, expected `read_only` or `supervised`"},
      {R"({"kind":null})", "invalid type: null, expected string or map"},
      {R"({})", "missing field `kind`"},
      {R"({"kind":"codex","token":"x"})", "unknown field `token`, expected one of `kind`, `name`, `policy`"},
  };
  for (const auto& row : add) {
    // The full message is joined here, at run time, from the shared list of kinds.
    auto expected = row.outcome.empty() ? "unknown variant `claude_desktop`, " + std::string(kKinds)
                                        : std::string(row.outcome);
    EXPECT_EQ(value_refusal<McpAddClientInput>(row.text), expected) << row.text;
  }
  // Both members are required here, so a one-element array is refused where the table above takes
  // one. A policy written as an object names it by its key and may hold only null.
  const Row policy[] = {
      {R"({"id":"codex","policy":"supervised"})", "<accepted>"},
      {R"({"id":"codex","policy":{"read_only":null}})", "<accepted>"},
      {R"({"id":"codex","policy":{"read_only":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"id":"codex","policy":null})", "invalid type: null, expected string or map"},
      {R"({})", "missing field `id`"},
      {R"({"id":"codex"})", "missing field `policy`"},
      {R"(["codex"])", "invalid length 1, expected struct McpSetClientPolicyInput with 2 elements"},
  };
  for (const auto& row : policy) EXPECT_EQ(value_refusal<McpSetClientPolicyInput>(row.text), row.outcome) << row.text;
  // The table shows only that the object form is accepted; this checks that it gives the right
  // policy.
  auto one_key = json::from_value<McpSetClientPolicyInput>(*json::parse(R"({"id":"c","policy":{"read_only":null}})"));
  ASSERT_TRUE(one_key);
  EXPECT_EQ(one_key->policy, McpClientPolicy::read_only);
}

TEST(McpClientRecords, WritersGiveEveryKeyWithNullsForNone) {
  // Name and policy were absent from the input but are written as null, so a reader finds the same
  // keys each time.
  auto kind_only = json::from_value<McpAddClientInput>(*json::parse(R"({"kind":"other"})"));
  ASSERT_TRUE(kind_only);
  EXPECT_EQ(json::to_text(*kind_only), R"({"kind":"other","name":null,"policy":null})");
  // A time is written as a bare number, and a client that was never used has null for its last
  // use.
  McpClientInfo never_used{"cursor-2", "Cursor", McpClientKind::cursor, McpClientPolicy::read_only,
                           core::Timestamp{5}, std::nullopt};
  EXPECT_EQ(json::to_text(never_used),
            R"({"id":"cursor-2","name":"Cursor","kind":"cursor","policy":"read_only","createdAt":5,"lastUsedAt":null})");
  // A command to run belongs to no file, so "file" is null, not left out.
  McpSnippet command{"Run in a terminal", std::nullopt, McpSnippetFormat::shell, "claude mcp add"};
  EXPECT_EQ(json::to_text(command),
            R"({"label":"Run in a terminal","file":null,"format":"shell","text":"claude mcp add"})");
}

}  // namespace
}  // namespace corvane::runtime::mcp
