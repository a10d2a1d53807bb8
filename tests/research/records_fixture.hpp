#pragma once
// Research records as the table tests hold them: small valid texts of each record, edits
// of one member at a dotted path, the positional (array) form of an object, and the
// outcome of reading a value, as stored documents and tool inputs are read.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/declare.hpp"
#include "research/study/study.hpp"
#include "core/json/json.hpp"
#include "core/json/value_text.hpp"
#include "support/json_reads.hpp"

namespace corvane::research::testing {

namespace json = core::json;
using corvane::testing::js;
using corvane::testing::kAccepted;
// The outcome of a read that succeeds, as the rows of the tables hold it.
inline const std::string kOk{kAccepted};

// The fewest keys a study object may hold.
inline constexpr std::string_view kStudy =
    R"({"id":"study-1","name":"EMA 9/21","family":"ema-cross/NQ","hypothesis":"Trends persist.",)"
    R"("data":{"instrument":"NQZ6.CME","tf":"5m"},)"
    R"("strategy":{"kind":"rules","rule":{"rule":"ema_cross","fast":9,"slow":21}},)"
    R"("state":"draft","generation":1})";

// A split without trades, a case around two of them, an evaluation and a run around it.
inline constexpr std::string_view kMetrics =
    R"({"trades":0,"wins":0,"losses":0,"winRate":null,"winRateCi":null,"netPnl":0.0,)"
    R"("avgTrade":null,"avgTradeCi":null,"avgWin":null,"avgLoss":null,"profitFactor":null,)"
    R"("maxDrawdown":0.0,"maxDrawdownPct":0.0,"largestWin":null,"largestLoss":null,"avgBars":null,)"
    R"("exposure":0.0,"longTrades":0,"shortTrades":0,"costs":0.0,"approximateExits":0})";

inline std::string split_text() {
  return std::string(R"({"sessions":10,"from":1767225600000000000,"to":1767830400000000000,"metrics":)") +
         std::string(kMetrics) +
         R"(,"tradesPerSession":0.0,"meanCiBlock5":null,"meanCiBlock20":null,"halves":[0.0,0.0]})";
}

inline std::string evaluation_text() {
  const std::string split = split_text();
  return R"({"cases":[{"case":{"name":"base","slippageTicks":1.0},"development":)" + split +
         R"(,"later":)" + split + R"(,"gates":[{"gate":"Later trades ≥ 100","measured":"0","passed":false}],)"
         R"("equity":[{"time":1767225600000000000,"equity":100000.0}],"trades":[]}],)"
         R"("placebo":null,"verdict":"rejected","reason":"The later sessions lost money in the base case; 4 of 4 gates failed.",)"
         R"("bars":100,"sessions":20,"laterFromSession":10})";
}

inline std::string run_text() {
  return R"({"id":"run-1","studyId":"study-1","generation":1,"manifestHash":null,"exploratory":true,)"
         R"("at":1767225600000000000,"from":1767225600000000000,"to":1767830400000000000,)"
         R"("budget":{"family":"ema-cross/NQ","trials":1,"freeParameters":2,"segments":0},"evaluation":)" +
         evaluation_text() + "}";
}

// `v` with the member at the dotted `path` ("data.instrument") set to the JSON `text`, or
// removed when `text` is none.
inline json::Value edited(json::Value v, std::string_view path, const std::optional<std::string>& text) {
  json::Value* at = &v;
  for (;;) {
    const std::size_t dot = path.find('.');
    if (dot == std::string_view::npos) break;
    at = &at->as_object()[path.substr(0, dot)];
    path.remove_prefix(dot + 1);
  }
  if (text) {
    at->as_object().insert_or_assign(std::string(path), js(*text));
  } else {
    at->as_object().erase(path);
  }
  return v;
}

// The members of `object` for the first `n` fields of the record, in declared order, as
// the array form holds them.
inline json::Value positional(const json::Value& object, const json::Record& record, std::size_t n) {
  json::Value::Array out;
  for (std::size_t i = 0; i < n; ++i) {
    const json::Value* member = object.find(record.fields()[i].key);
    out.push_back(member ? *member : json::Value());
  }
  return json::Value(std::move(out));
}

template <class T>
std::string outcome(const json::Value& v) {
  auto r = json::from_value<T>(v);
  return r ? std::string(kAccepted) : r.error().message;
}

// One edit of a base text and how reading the edited value ends.
struct EditRow {
  std::string path;
  std::optional<std::string> text;  // none: the member is removed
  std::string outcome;
};

template <class T>
void check_edits(std::string_view base, const std::vector<EditRow>& rows) {
  for (const EditRow& row : rows) {
    EXPECT_EQ(outcome<T>(edited(js(base), row.path, row.text)), row.outcome)
        << row.path << " = " << row.text.value_or("<removed>");
  }
}

template <class T>
T read_value(const json::Value& v) {
  auto r = json::from_value<T>(v);
  EXPECT_TRUE(r) << json::print(v) << ": " << (r ? std::string() : r.error().message);
  return r ? std::move(*r) : T{};
}

// An EMA cross 9/21 on NQZ6.CME 5m with every default, a draft of generation 1: the
// study whose manifest hash is known.
inline Study ema_study() {
  return read_value<Study>(js(R"({"id":"study-1","name":"EMA 9/21","family":"ema-cross/NQZ6",)"
                              R"("hypothesis":"A 9/21 EMA cross on NQ 5m pays after costs.",)"
                              R"("data":{"instrument":"NQZ6.CME","tf":"5m"},)"
                              R"("strategy":{"kind":"rules","rule":{"rule":"ema_cross","fast":9,"slow":21}},)"
                              R"("state":"draft","generation":1})"));
}

}  // namespace corvane::research::testing
