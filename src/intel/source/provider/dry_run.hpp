#pragma once
// The dry run of a level-source spec: it checks the spec, picks one instrument mapping,
// reads each request's answer from a pasted sample or from one live call made by a
// provider that exists for this run only, and reports the problems, what each request
// gave in the vendor's price space, and the conversion. Nothing is kept, published or
// connected; a saved source's quota and back-off are never touched. Every fault ends as
// a text in `problems` or in a request's `message`.
//
// Threading: one run is one task; it awaits its live calls one after another.
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "intel/io/intel_inputs.hpp"
#include "intel/io/test_source_output.hpp"
#include "intel/source/http/http_transport.hpp"
#include "intel/source/spec/level_source_spec.hpp"

namespace corvane::intel {

struct DryRun {
  LevelSourceSpec spec;
  // None: the spec's `auth` is dropped from the run's copy and nothing secret is sent.
  std::optional<std::string> secret;
  // None: every live call is unreachable (OfflineTransport).
  std::shared_ptr<const HttpTransport> transport;
  std::optional<std::string> instrument;  // the root to try; none: the first mapping
  io::Samples samples;                    // by request id; "convert" for the conversion
  std::shared_ptr<async::Clock> clock;
};

boost::asio::awaitable<io::TestSourceOutput> test_source(DryRun run);

}  // namespace corvane::intel
