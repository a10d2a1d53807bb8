// The JSON forms of the MCP client tools: kinds and policies as words or one-key
// objects, the optional name and policy of a new client, the written records, how a
// stored kind and policy read, and that no output but a new client's carries a token.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/json/schema.hpp"
#include "protocol/mcp.hpp"
#include "support/json_reads.hpp"

namespace corvane::protocol {
namespace {

namespace json = core::json;

using corvane::testing::value_refusal;

// In the table of new clients an empty outcome stands for the one message that is put together at
// run time. The fields are views, so they must refer to text that outlives the table, as string
// literals do.
struct Row {
  std::string_view text;
  std::string_view outcome;
};

// Refusals are compared word for word, so renaming, adding or reordering a kind, policy or field
// changes the expected texts here.
TEST(McpClientRecords, InputsReadWordsAndOneKeyObjects) {
  constexpr std::string_view kKinds =
      "expected one of `claude-desktop`, `claude-code`, `codex`, `cursor`, `other`";
  // Only kind is needed, so an array may stop after its first element and a null name or policy
  // counts as not given. Four elements overrun the three fields, and an empty array lacks the
  // kind. A policy word in the wrong case is refused.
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
    // Storing the joined text in the row would leave a view of a destroyed temporary, so it is
    // built here from kKinds as an owned string.
    auto expected = row.outcome.empty() ? "unknown variant `claude_desktop`, " + std::string(kKinds)
                                        : std::string(row.outcome);
    EXPECT_EQ(value_refusal<McpAddClientInput>(row.text), expected) << row.text;
  }
  // Unlike for a new client, the policy is required here, so null and absence are both refused.
  // The one-key object form takes null as its value; a 1 in its place is an error.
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
  // The table shows only that the object form is accepted; this checks that it yields the right
  // policy.
  auto one_key = json::from_value<McpSetClientPolicyInput>(*json::parse(R"({"id":"c","policy":{"read_only":null}})"));
  ASSERT_TRUE(one_key);
  EXPECT_EQ(one_key->policy, McpClientPolicy::read_only);
}

TEST(McpClientRecords, WritersGiveEveryKeyWithNullsForNone) {
  // Name and policy were never sent, yet they are written as null, so a consumer finds all three
  // keys.
  auto kind_only = json::from_value<McpAddClientInput>(*json::parse(R"({"kind":"other"})"));
  ASSERT_TRUE(kind_only);
  EXPECT_EQ(json::to_text(*kind_only), R"({"kind":"other","name":null,"policy":null})");
  // The timestamp is written as the bare number 5, and a client that was never used has a null
  // lastUsedAt rather than no such key.
  McpClientInfo never_used{"cursor-2", "Cursor", McpClientKind::cursor, McpClientPolicy::read_only,
                           core::Timestamp{5}, std::nullopt};
  EXPECT_EQ(json::to_text(never_used),
            R"({"id":"cursor-2","name":"Cursor","kind":"cursor","policy":"read_only","createdAt":5,"lastUsedAt":null})");
  McpSnippet command{"Run in a terminal", std::nullopt, McpSnippetFormat::shell, "claude mcp add"};
  EXPECT_EQ(json::to_text(command),
            R"({"label":"Run in a terminal","file":null,"format":"shell","text":"claude mcp add"})");
}

TEST(McpClientRecords, StoredKindsAndPolicies) {
  EXPECT_EQ(mcp_client_kind_from_stored("cursor"), McpClientKind::cursor);
  EXPECT_EQ(mcp_client_kind_from_stored("claude-desktop"), McpClientKind::claude_desktop);
  // Matching is exact: another case, a trailing space or an underscore in place of the hyphen
  // gives no kind at all.
  for (auto text : {"Cursor", "cursor ", "", "claude_desktop"}) EXPECT_FALSE(mcp_client_kind_from_stored(text)) << text;
  EXPECT_EQ(mcp_client_policy_from_stored("read_only"), McpClientPolicy::read_only);
  // An unrecognised policy does not fail as an unrecognised kind does. It falls back to
  // supervised, so even a near miss such as "read-only" does not read as read_only.
  for (auto text : {"supervised", "", "read-only", "READ_ONLY", "read_only "})
    EXPECT_EQ(mcp_client_policy_from_stored(text), McpClientPolicy::supervised) << text;
  EXPECT_EQ(value_refusal<McpListClientsInput>("{}"), "<accepted>");
  // An input without fields still refuses extra keys, with its own wording because there are no
  // names to list.
  EXPECT_EQ(value_refusal<McpListClientsInput>(R"({"all":true})"), "unknown field `all`, there are no fields");
}

// Whether some object schema below `s` has a property named `key`.
bool has_property(const json::Value& s, std::string_view key) {
  if (s.is_array()) {
    for (const auto& e : s.as_array())
      if (has_property(e, key)) return true;
    return false;
  }
  // Strings, numbers, booleans and null hold nothing further, so the recursion ends at them.
  if (!s.is_object()) return false;
  // The object check matters because a member called properties need not hold an object; such a
  // value is left to the general walk below.
  if (const json::Value* props = s.find("properties"); props && props->is_object() && props->find(key) != nullptr) return true;
  for (const auto& [k, v] : s.as_object())
    if (has_property(v, key)) return true;
  return false;
}

TEST(McpClientRecords, OnlyANewClientsOutputCarriesAToken) {
  using json::Direction;
  // The positive case comes first to show that the walk can find a token. Without it, a search
  // that never matched would still pass the loop below.
  EXPECT_TRUE(has_property(json::schema_document<McpAddClientOutput>(Direction::output), "token"));
  // An output record is checked only if it is listed here, so a new one has to be added by hand.
  const json::Value others[] = {
      json::schema_document<McpListClientsOutput>(Direction::output),
      json::schema_document<McpRevokeClientOutput>(Direction::output),
      json::schema_document<McpSetClientPolicyOutput>(Direction::output),
      json::schema_document<McpAddToClaudeDesktopOutput>(Direction::output),
      json::schema_document<McpClientInfo>(Direction::output),
  };
  for (const auto& s : others) EXPECT_FALSE(has_property(s, "token")) << json::print(s);
}

}  // namespace
}  // namespace corvane::protocol
