#pragma once
// The one-line summaries that successful research calls leave with their call records:
// a saved study ("EMA · generation 2"), a run ("Rejected: " and its reason) and a signal
// ("ORB: 0.5"). The other research tools leave none. Pure functions, safe from any
// thread.
#include <string>

#include "research/study/signal.hpp"
#include "research/study/study.hpp"
#include "research/tools/records.hpp"

namespace corvane::research {

// The study's name, " · generation " and its generation.
std::string save_summary(const Study& study);
// "Qualified", "Lead" or "Rejected", ": " and the run's reason.
std::string run_summary(const RunDigest& run);
// The study's name, ": " and its position in the shortest form that reads back, never
// with an exponent and without a fraction when it is whole ("1", "-2", "0.5").
std::string signal_summary(const StudySignal& signal);

}  // namespace corvane::research
