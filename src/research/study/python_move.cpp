// The start-up move of studies written for the earlier Python strategy engine to script
// strategies whose code keeps the Python readable and throws until it is rewritten.
#include <spdlog/spdlog.h>

#include "core/json/json.hpp"
#include "research/messages.hpp"
#include "research/study/ledger.hpp"
#include "store/documents_repo.hpp"

namespace corvane::research {

namespace json = core::json;

namespace {

// The old code in a block comment (each "*/" of it written "* /"), then the stub.
std::string script_keeping(std::string_view python) {
  std::string code = "/*\n";
  for (std::size_t at = 0;;) {
    const std::size_t close = python.find("*/", at);
    if (close == std::string_view::npos) {
      code += python.substr(at);
      break;
    }
    code += python.substr(at, close - at);
    code += "* /";
    at = close + 2;
  }
  code += "\n*/\n";
  code += msg::kPythonStub;
  return code;
}

bool written_for_python(const json::Value& body) {
  if (!body.is_object()) return false;
  const json::Value* strategy = body.as_object().find("strategy");
  if (!strategy || !strategy->is_object()) return false;
  const json::Value* kind = strategy->as_object().find("kind");
  return kind && kind->is_string() && kind->as_string() == "python";
}

// The first failure ends the pass: the studies moved before it stay moved.
LedgerResult<void> move_python_studies(const ResearchLedger& ledger) {
  auto rows = store::DocumentsRepo(ledger.store(), std::string(kStudyCollection)).list(std::nullopt, kListedStudies);
  if (!rows) return std::unexpected(ledger_error(rows.error()));
  for (auto& row : *rows) {
    if (!written_for_python(row.body)) continue;
    json::Object& body = row.body.as_object();
    const json::Object& old = body.find("strategy")->as_object();
    const json::Value* code = old.find("code");
    const json::Value* free = old.find("freeParameters");
    json::Object strategy;
    strategy.insert_or_assign("kind", json::Value("script"));
    strategy.insert_or_assign("code", json::Value(script_keeping(code && code->is_string() ? code->as_string() : "")));
    strategy.insert_or_assign("freeParameters", free ? *free : json::Value());
    body.insert_or_assign("strategy", json::Value(std::move(strategy)));
    auto study = json::from_value<Study>(row.body);
    if (!study) return std::unexpected(study.error().to_string());
    // The strategy changed: a frozen or recorded study comes back as its next draft.
    if (study->state != ExperimentState::draft) {
      ++study->generation;
      study->state = ExperimentState::draft;
      study->manifest_hash.reset();
      study->frozen_at.reset();
      study->last_verdict.reset();
    }
    if (auto put = ledger.put_study(*study); !put) return put;
  }
  return {};
}

}  // namespace

ResearchLedger load_research_ledger(store::Store store, std::shared_ptr<market::MarketRouter> router,
                                    std::shared_ptr<async::Clock> clock) {
  ResearchLedger ledger(std::move(store), std::move(router), std::move(clock));
  if (auto moved = move_python_studies(ledger); !moved)
    spdlog::warn("corvane_research::study: {}; error={}", msg::kPythonLeft, moved.error());
  return ledger;
}

}  // namespace corvane::research
