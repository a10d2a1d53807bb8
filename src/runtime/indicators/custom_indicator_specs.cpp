/*
 * Answers for a custom indicator's settings by asking the indicators service for the wanted
 * version and converting its manifest to a spec. A service error is handed on unchanged.
 */
#include "runtime/indicators/custom_indicator_specs.hpp"

#include "indicators/service/indicator_service.hpp"
#include "protocol/indicators/manifest.hpp"

namespace corvane::runtime {
namespace {

class ServiceIndicatorSpecs final : public CustomIndicatorSpecs {
 public:
  explicit ServiceIndicatorSpecs(std::shared_ptr<indicators::IndicatorService> service)
      : service_(std::move(service)) {}

  boost::asio::awaitable<std::expected<protocol::IndicatorSpec, host::ToolErrorInfo>> spec(
      std::string id, std::optional<std::uint32_t> version) const override {
    // The copy lives in the coroutine frame and keeps the service alive across the wait, even if
    // this object is destroyed meanwhile.
    auto service = service_;
    auto at = co_await service->custom_version(std::move(id), version);
    if (!at) co_return std::unexpected(std::move(at.error()));
    co_return protocol::spec_from_manifest(at->manifest);
  }

 private:
  std::shared_ptr<indicators::IndicatorService> service_;
};

}  // namespace

std::shared_ptr<const CustomIndicatorSpecs> service_indicator_specs(
    std::shared_ptr<indicators::IndicatorService> service) {
  return std::make_shared<const ServiceIndicatorSpecs>(std::move(service));
}

}  // namespace corvane::runtime
