// Strategies and the rules inside them: the two tagged forms, the index a rule's tag may
// take inside a strategy, and what is always written.
#include "research/study/strategy.hpp"

#include <gtest/gtest.h>

#include "research/records_fixture.hpp"

namespace corvane::research {
namespace {

using namespace testing;
using corvane::testing::check_value_reads;

// Reads both spellings of a strategy, the object with a `kind` key and the array with the kind
// first, and compares them through the value or the printed text. Printed keys come out sorted,
// whatever order they were read in.
TEST(StrategyRead, TaggedObjectsAndArrays) {
  const Strategy script = read_value<Strategy>(js(R"({"kind":"script","code":"x"})"));
  const auto& s = std::get<ScriptStrategy>(script);
  EXPECT_EQ(s.code, "x");
  EXPECT_TRUE(s.inputs.empty());
  EXPECT_EQ(s.free_parameters, 0u);
  EXPECT_EQ(json::print(json::to_value(script)), R"({"code":"x","freeParameters":0,"inputs":{},"kind":"script"})");
  // The tag may stand anywhere; unknown keys are skipped.
  EXPECT_EQ(read_value<Strategy>(js(R"({"code":"x","why":1,"kind":"script"})")), script);
  // In the array form the members follow the kind in declared order, and `inputs` and
  // `freeParameters` may be left off the end. The result equals the object that names only `code`.
  EXPECT_EQ(read_value<Strategy>(js(R"(["script","x"])")), script);
  const Strategy with_inputs =
      read_value<Strategy>(js(R"(["script","x",{"slow":21,"fast":{"n":9}},3])"));
  // Sorting reaches the caller's own inputs too: `slow` was given first but `fast` is written
  // first.
  EXPECT_EQ(json::print(json::to_value(with_inputs)),
            R"({"code":"x","freeParameters":3,"inputs":{"fast":{"n":9},"slow":21},"kind":"script"})");

  // The rule inside an array strategy may itself be an object. It leaves out `sides`, which then
  // reads as both and is written out in full.
  const Strategy rules = read_value<Strategy>(js(R"(["rules",{"rule":"breakout","lookback":20,"holdBars":5}])"));
  EXPECT_EQ(std::get<Breakout>(std::get<RulesStrategy>(rules).rule.value), (Breakout{20, 5, Sides::both}));
  EXPECT_EQ(json::print(json::to_value(rules)),
            R"({"kind":"rules","rule":{"holdBars":5,"lookback":20,"rule":"breakout","sides":"both"}})");
  // Lengths in these messages leave out the kind: `["rules"]` has length 0, and
  // `["script","x",{},2,5]` has length 4 against 3 members. Too few elements names the struct
  // variant, while too many speaks of a sequence. An empty array has no kind at all, so it fails
  // like an object without the key. Kinds match by exact case.
  check_value_reads<Strategy>({
      {R"([])", "missing field `kind`"},
      {R"({"code":"x"})", "missing field `kind`"},
      {R"({"kind":"Rules","rule":{}})", "unknown variant `Rules`, expected `rules` or `script`"},
      {R"({"kind":1,"rule":{}})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":"rules"})", "missing field `rule`"},
      {R"({"kind":"script"})", "missing field `code`"},
      {R"({"kind":"script","code":"x","inputs":null})", "invalid type: null, expected a map"},
      {R"({"kind":"script","code":"x","freeParameters":-1})", "invalid value: integer `-1`, expected u32"},
      {R"(["rules"])", "invalid length 0, expected struct variant Strategy::Rules with 1 element"},
      {R"(["script"])", "invalid length 0, expected struct variant Strategy::Script with 3 elements"},
      {R"(["script","x",{},2,5])", "invalid length 4, expected 3 elements in sequence"},
      {R"(["rules",{"rule":"breakout","lookback":1,"holdBars":1},{"rule":"breakout","lookback":1,"holdBars":1}])",
       "invalid length 2, expected 1 element in sequence"},
      {R"("rules")", "invalid type: string \"rules\", expected internally tagged enum Strategy"},
  });
}

TEST(RuleRead, InsideAStrategyWithItsDefaultsAndRefusals) {
  // Puts the rule's text inside a rules strategy before reading, because the reader accepts an
  // index as the rule's tag only there.
  auto rule_of = [](std::string_view rule) {
    const Strategy s = read_value<Strategy>(js(std::string(R"({"kind":"rules","rule":)") + std::string(rule) + "}"));
    return std::get<RulesStrategy>(s).rule;
  };
  const EmaCross ema{9, 21, Sides::both};
  EXPECT_EQ(std::get<EmaCross>(rule_of(R"({"rule":"ema_cross","fast":9,"slow":21})").value), ema);
  EXPECT_EQ(std::get<EmaCross>(rule_of(R"(["ema_cross",9,21])").value), ema);
  // Index 0 is `ema_cross`, the first in declared order. The side is written here as a map with a
  // single key and a null value, which reads the same as the plain word "short".
  EXPECT_EQ(std::get<EmaCross>(rule_of(R"([0,9,21,{"short":null}])").value), (EmaCross{9, 21, Sides::short_only}));
  // Index 1 selects `breakout`, and the index works as the value of the `rule` key as well as in
  // first place of an array.
  EXPECT_EQ(std::get<Breakout>(rule_of(R"({"rule":1,"lookback":20,"holdBars":5})").value), (Breakout{20, 5, Sides::both}));
  // The integer 30 is accepted for the decimal bound `lower`, whereas the whole-number members
  // refuse 9.0 in the table below.
  EXPECT_EQ(std::get<RsiReversion>(rule_of(R"({"rule":"rsi_reversion","length":14,"lower":30,"upper":70.5,"holdBars":8,"sides":"long"})").value),
            (RsiReversion{14, 30.0, 70.5, 8, Sides::long_only}));

  auto strategy = [](std::string_view rule) { return std::string(R"({"kind":"rules","rule":)") + std::string(rule) + "}"; };
  // The tag is settled before the members, so `sma` is refused although `slow` is missing as well.
  // With `fast` and `slow` both absent, the one declared first is named. 4294967296 is 2^32, one
  // more than a u32 can hold. In the array form `sides` may be left off, but the members before it
  // may not: two elements after `ema_cross` are enough and one is too few.
  check_value_reads<Strategy>({
      {strategy(R"({"rule":3,"fast":9,"slow":21})"), "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {strategy(R"({"rule":"sma","fast":9})"), "unknown variant `sma`, expected one of `ema_cross`, `breakout`, `rsi_reversion`"},
      {strategy(R"({"fast":9,"slow":21})"), "missing field `rule`"},
      {strategy(R"([])"), "missing field `rule`"},
      {strategy(R"({"rule":"ema_cross","slow":21})"), "missing field `fast`"},
      {strategy(R"({"rule":"ema_cross"})"), "missing field `fast`"},
      {strategy(R"({"rule":"rsi_reversion","length":14,"lower":30,"holdBars":8})"), "missing field `upper`"},
      {strategy(R"({"rule":"ema_cross","fast":9.0,"slow":21})"), "invalid type: floating point `9.0`, expected u32"},
      {strategy(R"({"rule":"ema_cross","fast":9,"slow":4294967296})"), "invalid value: integer `4294967296`, expected u32"},
      {strategy(R"({"rule":"ema_cross","fast":9,"slow":21,"sides":1})"), "invalid type: integer `1`, expected string or map"},
      {strategy(R"({"rule":"ema_cross","fast":9,"slow":21,"sides":"up"})"), "unknown variant `up`, expected one of `long`, `short`, `both`"},
      {strategy(R"(["ema_cross",9])"), "invalid length 1, expected struct variant Rule::EmaCross with 3 elements"},
      {strategy(R"(["breakout",20])"), "invalid length 1, expected struct variant Rule::Breakout with 3 elements"},
      {strategy(R"(["rsi_reversion",14,30,70])"), "invalid length 3, expected struct variant Rule::RsiReversion with 5 elements"},
      {strategy(R"(["ema_cross",9,21,"both",1])"), "invalid length 4, expected 3 elements in sequence"},
      {strategy(R"("ema_cross")"), "invalid type: string \"ema_cross\", expected internally tagged enum Rule"},
  });
  // Outside a strategy's body the tag is a word only.
  check_value_reads<Rule>({
      {R"({"rule":1,"lookback":20,"holdBars":5})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"rule":"breakout","lookback":20,"holdBars":5})", kOk},
  });
}

}  // namespace
}  // namespace corvane::research
