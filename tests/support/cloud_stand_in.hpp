#pragma once
// Corvane Cloud's API in a test's io_context, over HttpResponder: each refresh token
// "r{n}" renews once into "a{n}" and "r{n+1}"; /v1/me answers `user` for the access token
// the last renewal gave (401 for any other); a check-in is answered 204. Answers queued
// per path in `script` are taken first, in turn.
// Threading: as HttpResponder (the io_context's thread).
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_responder.hpp"

namespace corvane::testing {

class CloudStandIn {
 public:
  using Answer = HttpResponder::Answer;
  using Request = HttpResponder::Request;

  explicit CloudStandIn(boost::asio::io_context& io) : http(io, [this](const Request& r) { return answer(r); }) {}

  static std::string session_json(std::string_view access, std::string_view refresh, std::string_view user) {
    return std::string(R"({"access_token":")") + std::string(access) + R"(","refresh_token":")" +
           std::string(refresh) + R"(","account":{"user":)" + std::string(user) + "}}";
  }

  std::string origin() const { return http.origin(); }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : http.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
  std::vector<Request> requests_to(const std::string& target) const { return http.requests_to(target); }

  std::map<std::string, std::vector<Answer>> script;
  std::string user = R"({"id":"usr_1","email":"pat@example.com","name":"Pat"})";
  std::string current_access = "none";
  HttpResponder http;

 private:
  Answer answer(const Request& r) {
    if (auto it = script.find(r.target); it != script.end() && !it->second.empty()) {
      Answer a = it->second.front();
      it->second.erase(it->second.begin());
      return a;
    }
    if (r.target == "/v1/auth/refresh") {
      const auto at = r.body.find(":\"r");
      if (at == std::string::npos) return {401, R"({"error":"session ended"})"};
      const int n = std::stoi(r.body.substr(at + 3));
      current_access = "a" + std::to_string(n);
      return {200, session_json(current_access, "r" + std::to_string(n + 1), user)};
    }
    if (r.target == "/v1/me") {
      if (r.header("authorization") != "Bearer " + current_access) return {401, R"({"error":"token expired"})"};
      return {200, R"({"user":)" + user + "}"};
    }
    if (r.target == "/v1/checkins") return {204, ""};
    return {404, R"({"error":"not found"})"};
  }
};

}  // namespace corvane::testing
