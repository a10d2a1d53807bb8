// JSON declarations of a dry run's answer.
#include "intel/io/test_source_output.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::intel::io {

namespace json = core::json;

// A request answered from a sample has `sample` as its url and no status, since the status belongs
// to live requests. The levels stay in the vendor's price space, so they must not be compared with
// instrument prices until the conversion has been applied.
const json::Record& json_decl(json::Tag<TestedRequest>) {
  static const json::Record r =
      json::record<TestedRequest>("TestedRequest", "One request of a dry run.")
          .field("id", &TestedRequest::id, "Request id (`convert` for the conversion's).")
          .field("url", &TestedRequest::url,
                 "What was asked, without the secret (`/NDX/classic/gex_full`), or `sample`.")
          .field("status", &TestedRequest::status, "HTTP status of a live request.")
          .field("message", &TestedRequest::message, "What went wrong, in plain words.")
          .field("asOf", &TestedRequest::as_of, "The vendor's snapshot time.")
          .field("levels", &TestedRequest::levels, "The levels it gives, in the vendor's price space.");
  return r;
}

// `ok` needs both halves of its condition: two requests that both read but give no level with a
// price still make it false. It is a stored value, not computed from `problems` or `requests`
// here, so the code that fills the struct must keep them consistent.
const json::Record& json_decl(json::Tag<TestSourceOutput>) {
  static const json::Record r =
      json::record<TestSourceOutput>("TestSourceOutput", "`intel.test_source` output.")
          .field("ok", &TestSourceOutput::ok, "Every request read, and at least one level has a price.")
          .field("problems", &TestSourceOutput::problems,
                 "Problems with the spec or what the responses held, in plain words.")
          .field("requests", &TestSourceOutput::requests, "Each request.")
          .field("conversion", &TestSourceOutput::conversion,
                 "The conversion to the instrument's price, when it has one and its terms were read.");
  return r;
}

}  // namespace corvane::intel::io
