#pragma once
// The common base of a module's tool handlers that all call one shared service: the
// handler's Input and Output types, and the service it holds.
// Threading: as the service; the handler itself is immutable once made.
#include <memory>
#include <utility>

namespace corvane::host {

template <class Service, class In, class Out>
class ServiceHandler {
 public:
  using Input = In;
  using Output = Out;
  explicit ServiceHandler(std::shared_ptr<Service> service) : service_(std::move(service)) {}

 protected:
  std::shared_ptr<Service> service_;
};

}  // namespace corvane::host
