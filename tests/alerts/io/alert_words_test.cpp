// The condition in words: number texts, symbol texts, operand names and whole titles.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "alerts/io/words.hpp"
#include "core/json/json.hpp"

namespace corvane::alerts::io {
namespace {

namespace json = core::json;

// A failed read is recorded, but the helper still returns a default operand, so the caller can go
// on to its remaining rows.
Operand read_operand(std::string_view text) {
  auto o = json::from_text<Operand>(text);
  EXPECT_TRUE(o) << text;
  return o ? *o : Operand{};
}

AlertStep step(Operand subject, AlertOp op, Operand target, EvaluateOn on = EvaluateOn::trade) {
  return AlertStep{std::move(subject), op, std::move(target), on};
}

// The text must be a valid canonical timeframe such as 5m, because the parse result is
// dereferenced without a check.
core::Timeframe tf(std::string_view text) { return *core::Timeframe::parse_canonical(text); }

TEST(AlertWords, TrimNumber) {
  struct Row {
    double value;
    std::string text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The rows agree with printing six decimals and then cutting trailing zeros and a bare point:
  // 2.0000004 becomes 2.000000 and then 2. Zeros before the point must stay, so 100 isn't cut to
  // 1. The sign survives rounding, so -0.0000001 gives -0.
  for (const Row& row : std::vector<Row>{{21500, "21500"},
                                         {21500.25, "21500.25"},
                                         {0.1, "0.1"},
                                         {0.0000004, "0"},
                                         {2.0000004, "2"},
                                         {-1.5, "-1.5"},
                                         {100, "100"},
                                         {0, "0"},
                                         {-0.0000001, "-0"},
                                         {std::numeric_limits<double>::quiet_NaN(), "NaN"},
                                         {inf, "inf"},
                                         {-inf, "-inf"}}) {
    EXPECT_EQ(trim_number(row.value), row.text) << row.value;
  }
}

TEST(AlertWords, SymbolText) {
  struct Row {
    std::string symbol;
    std::string text;
  };
  // The part after the dot is dropped, and a space is put before the contract code only when the
  // whole shape fits: a capital-letter root, a futures month letter and one year digit, with a
  // suffix present. NQZ26 has two year digits, 6EZ6 starts with a digit and the A in NQA6 is no
  // month code, so these stay in one piece.
  for (const Row& row : std::vector<Row>{{"NQZ6.CME", "NQ Z6"},
                                         {"MNQZ6.CME", "MNQ Z6"},
                                         {"NQZ26.CME", "NQZ26"},
                                         {"6EZ6.CME", "6EZ6"},
                                         {"NQ.CME", "NQ"},
                                         {"nqZ6.CME", "nqZ6"},
                                         {"NQZ6", "NQZ6"},
                                         {"NQ", "NQ"},
                                         {"NQA6.CME", "NQA6"},
                                         {"BTC-USD.COINBASE", "BTC-USD"}}) {
    EXPECT_EQ(symbol_text(row.symbol), row.text) << row.symbol;
  }
}

TEST(AlertWords, OperandWords) {
  struct Row {
    std::string operand;
    std::string words;
  };
  // A plot reads as its indicator in capitals, then its input values, then the plot's name if that
  // differs from the indicator's: EMA 9, but BOLLINGER 20 upper. A string input keeps its quotes.
  // A label that is present but empty still wins over the key or the indicator name, so the words
  // come out empty.
  for (const Row& row : std::vector<Row>{
           {R"({"kind":"plot","indicator":"ema","plot":"ema","inputs":{"length":9}})", "EMA 9"},
           {R"({"kind":"plot","indicator":"bollinger","plot":"upper","inputs":{"length":20}})", "BOLLINGER 20 upper"},
           {R"({"kind":"plot","indicator":"rsi","plot":"rsi"})", "RSI"},
           {R"({"kind":"plot","indicator":"sma","plot":"sma","inputs":{"length":"9"}})", "SMA \"9\""},
           {R"({"kind":"plot","indicator":"atr","plot":"atr","inputs":{"period":14}})", "ATR 14"},
           {R"({"kind":"plot","indicator":"ema","plot":"ema","label":""})", ""},
           {R"({"kind":"level","key":"acme.classic.zero_gamma","label":""})", ""},
           {R"({"kind":"level","key":"acme.classic.zero_gamma"})", "acme.classic.zero_gamma"},
           {R"({"kind":"indicator_line","indicator":"ci_1","label":"London high","name":"Sessions"})",
            "London high (Sessions)"},
           {R"({"kind":"drawing","drawingId":"dr_1"})", "a drawn line"},
           {R"({"kind":"big_trade","side":"bid"})", "a big trade at the bid"},
           {R"({"kind":"print","side":"either"})", "a print"},
           {R"({"kind":"stacked_imbalance","side":"ask"})", "a buy stacked imbalance"},
           {R"({"kind":"value","value":21500.5})", "21500.5"},
       }) {
    EXPECT_EQ(operand_words(read_operand(row.operand)), row.words) << row.operand;
  }
}

TEST(AlertWords, ExampleTitles) {
  const Operand london = read_operand(R"({"kind":"indicator_line","indicator":"ci_1","label":"London high"})");
  const Operand price = Operand::Price{};
  const AlertStep cross = step(price, AlertOp::crosses_above, london);
  // On trades the timeframe leaves no trace in the title, so 1m doesn't appear.
  EXPECT_EQ(condition_title("NQ", tf("1m"), std::vector{cross}, false, 0), "NQ crosses above London high");
  // Both steps aim at the same line, so the second calls it "it". Its evaluation on the bar's
  // close changes the verb as well: "a 5m bar closes below it" instead of "is below it".
  const std::vector two{cross, step(price, AlertOp::below, london, EvaluateOn::bar_close)};
  EXPECT_EQ(condition_title("NQ", tf("5m"), two, true, 3),
            "NQ crosses above London high, then a 5m bar closes below it within 3 bars");
  // The same two steps with a window of 1, where "bar" must be singular.
  EXPECT_EQ(condition_title("NQ", tf("5m"), two, true, 1),
            "NQ crosses above London high, then a 5m bar closes below it within 1 bar");
  // For a big trade the least size goes into the middle of the phrase and the side to its end. The
  // full instrument name is shortened on the way, from ESZ6.CME to ES Z6.
  EXPECT_EQ(condition_title("ESZ6.CME", tf("1m"),
                            std::vector{step(Operand::BigTrade{FlowSide::ask}, AlertOp::at_least, Operand::Value{50})},
                            false, 0),
            "ES Z6 prints a big trade of at least 50 at the ask");
  // The side is put as a direction here: bid gives "sell", and ask would give "buy". The threshold
  // counts rows, so 1 needs the singular.
  EXPECT_EQ(condition_title("NQ", tf("1m"),
                            std::vector{step(Operand::StackedImbalance{FlowSide::bid}, AlertOp::at_least,
                                             Operand::Value{1})},
                            false, 0),
            "NQ returns to a sell stacked imbalance of at least 1 row");
  const Operand ema = read_operand(R"({"kind":"plot","indicator":"ema","plot":"ema","inputs":{"length":9}})");
  // When the subject isn't price, its name follows the symbol, and price as the target is written
  // out. The closing bar is named at the end, with the timeframe.
  EXPECT_EQ(condition_title("NQ", tf("1m"),
                            std::vector{step(ema, AlertOp::crosses_below, price, EvaluateOn::bar_close)}, false, 0),
            "NQ EMA 9 crosses below price on a 1m close");
}

TEST(AlertWords, StepPhrases) {
  const Operand v = Operand::Value{21000};
  struct Row {
    AlertStep step;
    std::string words;
  };
  // These are phrases without the symbol in front. A side of `either` adds no words, so the print
  // has no "at the ask" and the imbalance is neither buy nor sell.
  for (const Row& row : std::vector<Row>{
           {step(Operand::Price{}, AlertOp::above, v), "is above 21000"},
           {step(Operand::Price{}, AlertOp::crosses, v, EvaluateOn::bar_close), "crosses 21000 on a 5m close"},
           {step(Operand::Print{FlowSide::either}, AlertOp::at_least, Operand::Value{100}),
            "prints at least 100 in one print"},
           {step(Operand::StackedImbalance{FlowSide::either}, AlertOp::at_least, Operand::Value{3}),
            "returns to a stacked imbalance of at least 3 rows"},
       }) {
    EXPECT_EQ(step_words(row.step, tf("5m"), false), row.words);
  }
}

TEST(AlertWords, ATargetNamingTheSameThingReadsIt) {
  const Operand gamma = read_operand(R"({"kind":"level","key":"acme.zg","label":"Zero Gamma"})");
  const Operand gamma_bare = read_operand(R"({"kind":"level","key":"acme.zg"})");
  const Operand other_provider = read_operand(R"({"kind":"level","key":"acme.zg","provider":"acme"})");
  // Both steps watch price, so only the two targets decide whether the second is named or becomes
  // "it".
  const auto title = [](const Operand& a, const Operand& b) {
    return condition_title("NQ", tf("1m"),
                           std::vector{step(Operand::Price{}, AlertOp::crosses_above, a),
                                       step(Operand::Price{}, AlertOp::below, b)},
                           false, 0);
  };
  // The labels differ, but the key is the same and neither names a provider, so this counts as the
  // same level.
  EXPECT_EQ(title(gamma, gamma_bare), "NQ crosses above Zero Gamma, then is below it");
  // A provider on one side makes it a different level, even with the same key. It has no label, so
  // its key is shown.
  EXPECT_EQ(title(gamma, other_provider), "NQ crosses above Zero Gamma, then is below acme.zg");
  // Values are the same when their numbers are, so 21500 against 21500.5 below must name both.
  EXPECT_EQ(title(Operand::Value{21500}, Operand::Value{21500.0}), "NQ crosses above 21500, then is below it");
  EXPECT_EQ(title(Operand::Value{21500}, Operand::Value{21500.5}), "NQ crosses above 21500, then is below 21500.5");
  // Equality is stricter: the label counts there.
  EXPECT_NE(gamma, gamma_bare);
}

}  // namespace
}  // namespace corvane::alerts::io
