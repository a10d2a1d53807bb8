#pragma once
// An instrument resolver for the intel tests: NQ and NQZ6 resolve to NQZ6.CME, a text
// with a venue to itself, anything else fails with "unknown instrument {text}".
#include <string>

#include "intel/module/intel_service.hpp"

namespace corvane::intel::testing {

class ResolverStub final : public InstrumentResolver {
 public:
  boost::asio::awaitable<std::expected<std::string, std::string>> resolve(std::string text) override {
    if (text == "NQ" || text == "NQZ6") co_return std::string("NQZ6.CME");
    if (text.find('.') != std::string::npos) co_return text;
    co_return std::unexpected("unknown instrument " + text);
  }
};

}  // namespace corvane::intel::testing
