// Values carried as text: written straight to the text their tree prints, spliced into
// the records that hold them, read back as a tree on demand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/decimal.hpp"
#include "core/json/json.hpp"
#include "core/json/value_text.hpp"
#include "core/value_codecs.hpp"
#include "core/json_fixtures.hpp"

namespace corvane::core::json::testing {

// A codec of its own key order: "b" before "a".
struct BeforeA {
  int a = 1;
  int b = 2;
};
// A codec that writes, inside its own value, another record's text as a string.
struct Quoting {
  Note note;
};
// Two fields under one key: the tree keeps the one declared last.
struct Twice {
  // The two fields differ in type as well as value, so a result of 1 instead of "kept" shows at
  // once that the wrong one survived.
  int first = 1;
  std::string last = "kept";
};
const Record& json_decl(Tag<Twice>);

// The carried value sits between two ordinary fields, so a splice has text on both sides. Declared
// order is callId, output, ok, but key order is callId, ok, output, which makes the two ways of
// writing differ.
struct Carrier {
  std::string call_id;
  ValueText output;
  bool ok = false;
};
const Record& json_decl(Tag<Carrier>);

const Record& json_decl(Tag<Twice>) {
  static const Record r = record<Twice>("Twice").field("k", &Twice::first).field("k", &Twice::last);
  return r;
}

const Record& json_decl(Tag<Carrier>) {
  static const Record r = record<Carrier>("Carrier")
                              .field("callId", &Carrier::call_id)
                              .field("output", &Carrier::output)
                              .field("ok", &Carrier::ok);
  return r;
}

}  // namespace corvane::core::json::testing

// An explicit specialization has to be declared before the first use that would instantiate the
// template, so both codecs stand ahead of the tests.
template <>
struct corvane::core::json::Codec<corvane::core::json::testing::BeforeA> {
  // Reading reports success and leaves the value untouched; the tests write this type and do not
  // read it.
  static Status read(Source&, testing::BeforeA&) { return {}; }
  static void write(Writer& w, const testing::BeforeA& v) {
    w.begin_object();
    w.key("b");
    w.integer(v.b);
    w.key("a");
    w.integer(v.a);
    w.end_object();
  }
  static Value schema(SchemaGen&) { return Value(true); }
};

template <>
struct corvane::core::json::Codec<corvane::core::json::testing::Quoting> {
  static Status read(Source&, testing::Quoting&) { return {}; }
  static void write(Writer& w, const testing::Quoting& v) {
    w.begin_object();
    w.key("note");
    // to_text runs a second writer while the outer one is in the middle of its object. Its result
    // goes in as a string, so its key order is part of the value and must not be affected by how
    // the outer writer orders keys.
    w.string(to_text(v.note));
    w.end_object();
  }
  static Value schema(SchemaGen&) { return Value(true); }
};

namespace corvane::core::json::testing {
namespace {

// color and tail stay unset, so the text has nulls as well as values. The tag with a newline
// brings in an escape.
Note full_note() {
  Note n;
  n.title = "t";
  n.author = "me";
  n.unsaved = true;
  n.tags = {"x", "y\n"};
  n.side = Side::sell;
  n.currency = Currency::gbp;
  return n;
}

// The text written straight is the tree's printed text, and reads back as that tree.
template <class T>
void expect_like_the_tree(const T& v) {
  const Value tree = to_value(v);
  auto written = ValueText::write(v);
  // ASSERT leaves this helper only, and it must come before the dereferences below.
  ASSERT_TRUE(written);
  EXPECT_EQ(written->text(), print(tree));
  EXPECT_EQ(written->value(), tree);
  // The kind is asked of the written form and compared with that of the tree built directly from
  // the value.
  EXPECT_EQ(written->kind(), tree.kind());
}

TEST(ValueText, WrittenTextIsTheTreesPrintedText) {
  struct Case {
    const char* name;
    std::function<void()> check;
  };
  // Each case has its own type, so the rows hold closures instead of values. The two tag rows
  // differ in key order: kind sorts before provider and sessionId, but after clientId, so in the
  // second the tag must move behind a field. The NaN row can be compared because both sides hold
  // null, where NaN would not equal itself.
  const std::vector<Case> cases = {
      {"declared order unlike key order", [] { expect_like_the_tree(full_note()); }},
      {"fields left out", [] { expect_like_the_tree(Note{}); }},
      {"tag first", [] { expect_like_the_tree(Origin(AgentOrigin{"S15", "codex"})); }},
      {"tag among the fields", [] { expect_like_the_tree(Origin(ExternalOrigin{"cli"})); }},
      {"unit variant", [] { expect_like_the_tree(Origin(UserOrigin{})); }},
      {"union inside a union", [] { expect_like_the_tree(Envelope(Holder{AgentOrigin{"S1", "p"}, Side::sell})); }},
      {"record with a union and free JSON",
       [] { expect_like_the_tree(Call{"t", ExternalOrigin{"c"}, UserOrigin{}, parse(R"({"z":1,"a":[{"y":2,"b":3}]})").value()}); }},
      {"map and number kinds", [] { expect_like_the_tree(Counts{7, 2, -3, 2.5, {{"b", 1}, {"a", 2}}}); }},
      {"nested records", [] { expect_like_the_tree(TreeNode{"r", {{"b", {}}, {"a", {{"c", {}}}}}}); }},
      {"non-finite double", [] { expect_like_the_tree(Amount{std::nan(""), Currency::eur}); }},
      {"a codec of its own order", [] { expect_like_the_tree(BeforeA{}); }},
      {"one key twice", [] { expect_like_the_tree(Twice{}); }},
      {"bare scalar", [] { expect_like_the_tree(std::string("plain")); }},
  };
  for (const auto& c : cases) {
    // The checks fail inside the shared helper, so the trace is what tells which row was running.
    SCOPED_TRACE(c.name);
    c.check();
  }
}

TEST(ValueText, DecimalsWrittenStraightPrintAsTheirTree) {
  // The texts cover trailing zeros, an exponent, negative values and 19 digits. They are compared
  // as one list, against the tree's print and not against the source texts.
  std::vector<ExactDecimal> values;
  for (const char* text : {"0", "415.8", "-0.25", "18010.50", "1e-5", "0.0001", "123456789012345.6",
                           "1234567890123456789", "-42", "0.1000"}) {
    values.push_back(parse_decimal_text(text).value());
  }
  expect_like_the_tree(values);
}

TEST(ValueText, OnlyTheScopedWriterWritesInKeyOrder) {
  // The note inside is written by a writer of its own: declaration order, not key order.
  const Quoting q{full_note()};
  auto written = ValueText::write(q);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->text(), print(to_value(q)));
  // The outer text is in key order, while the string inside must equal what to_text gives outside
  // such a write.
  EXPECT_EQ(written->find("note")->as_string(), to_text(full_note()));
  // And the scope is gone once the write is done.
  EXPECT_EQ(to_text(full_note()).substr(0, 11), R"({"title":"t)");
}

TEST(ValueText, RecordsHoldingItSpliceTheText) {
  Carrier c{"call_1", ValueText::write(full_note()).value(), true};
  const std::string note_text = print(to_value(full_note()));
  // The outer record keeps its declared order, while the spliced note is in key order, because
  // that is how ValueText::write wrote it.
  EXPECT_EQ(to_text(c), R"({"callId":"call_1","output":)" + note_text + R"(,"ok":true})");
  EXPECT_EQ(ValueText::write(c)->text(), print(to_value(c)));  // spliced in key order too
  auto back = from_text<Carrier>(to_text(c));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->output, c.output);
  // Equality compares values, so the text is checked as well: reading the carrier back gives the
  // same characters.
  EXPECT_EQ(back->output.text(), note_text);

  // Made from a tree: the same text, printed when first asked for.
  c.output = Object{{"b", 1}, {"a", Value::array()}};
  // The object was given b first, and the text has a first, as any tree prints.
  EXPECT_EQ(to_text(c), R"({"callId":"call_1","output":{"a":[],"b":1},"ok":true})");
  c.output = ValueText();
  EXPECT_TRUE(c.output.is_null());
  EXPECT_EQ(to_text(c), R"({"callId":"call_1","output":null,"ok":true})");
}

TEST(ValueText, FormsCompareAsValues) {
  // The two forms start from different key orders. Their texts agree because a tree prints its
  // keys sorted, and the given text is sorted already.
  const ValueText from_text = ValueText::from_printed(R"({"a":1,"b":[true,null]})");
  const ValueText from_tree = parse(R"({"b":[true,null],"a":1})").value();
  EXPECT_EQ(from_text, from_tree);
  EXPECT_EQ(from_text.text(), from_tree.text());
  EXPECT_EQ(from_text, parse(R"({"a":1,"b":[true,null]})").value());
  EXPECT_NE(from_text, ValueText(Value(1)));
  // The number's form decides the kind: the point makes 1.0 floating though it is whole, and the
  // minus sign makes -3 signed.
  EXPECT_EQ(ValueText::from_printed("1.0").kind(), Kind::floating);
  EXPECT_EQ(ValueText::from_printed("-3").kind(), Kind::signed_int);
  EXPECT_EQ(ValueText(), ValueText(Value()));
}

TEST(ValueText, CopiesReadFromManyThreadsMakeTheTreeOnce) {
  const ValueText shared = ValueText::write(full_note()).value();
  // One slot for each thread, sized before any thread starts. No two threads write the same slot
  // and the vector is not resized, so no lock is needed.
  std::vector<const Value*> seen(8, nullptr);
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The init-capture gives each thread a copy of its own. What is kept is the address of the
    // tree, not its contents.
    readers.emplace_back([copy = shared, &seen, i] { seen[i] = &copy.value(); });
  }
  for (auto& t : readers) t.join();
  // Equal addresses show that the copies share one tree; equal contents could also come from eight
  // separate parses. shared is still alive here, so the tree is too.
  for (const Value* v : seen) EXPECT_EQ(v, &shared.value());
  EXPECT_EQ(shared.value(), to_value(full_note()));
}

}  // namespace
}  // namespace corvane::core::json::testing
