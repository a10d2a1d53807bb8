#pragma once
// The gate every R|Protocol request of one Rithmic login passes before it is sent: no
// requests but logins after Rithmic ended the session, order-changing requests only for
// accounts opened for order entry (and on Rithmic's paper systems only with paper
// routing on), and only known requests on the order and PnL plants. Admitted requests
// are counted per template id.
// Threading: safe from any thread; the flag is an atomic, the sets and counts have their
// own mutexes held only for a lookup or an increment.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace corvane::rithmic {

// How callers name a request. Kinds 0 to 12 fix their template; 13 (order or PnL plant)
// and 14 (order entry) take the template from the caller.
enum class RequestKind : std::uint8_t {
  login = 0,
  logout = 1,
  reference_data = 2,
  system_info = 3,
  heartbeat = 4,
  market_data_update = 5,
  search_symbols = 6,
  front_month_contract = 7,
  depth_by_order_snapshot = 8,
  depth_by_order_updates = 9,
  time_bar_update = 10,
  time_bar_replay = 11,
  tick_bar_replay = 12,
  account_plant = 13,
  order_entry = 14,
};

// The template a kind counts under: its own for kinds 0 to 12, `given` otherwise.
int request_template(RequestKind kind, int given);

struct RequestRefusal {
  enum class Kind : std::uint8_t { paper_routing_off, order_entry_off, not_allowlisted, forced_logout };
  Kind kind = Kind::forced_logout;
  int template_id = 0;
  // "template 312 (order entry) is refused: paper routing is not enabled", ...
  std::string text() const;
  friend bool operator==(const RequestRefusal&, const RequestRefusal&) = default;
};

// "Rithmic ended the session (ForcedLogout); reconnect to continue"
inline constexpr const char* kForcedLogoutText = "Rithmic ended the session (ForcedLogout); reconnect to continue";

bool is_order_changing_template(int template_id);

class RequestRules {
 public:
  explicit RequestRules(std::string system_name) : system_name_(std::move(system_name)) {}

  // Admitted (none) or the refusal; counts nothing.
  std::optional<RequestRefusal> verdict(RequestKind kind, int template_id,
                                        const std::optional<std::string>& account = std::nullopt) const;
  // The verdict; an admitted request is counted under its template first.
  std::optional<RequestRefusal> admit(RequestKind kind, int template_id,
                                      const std::optional<std::string>& account = std::nullopt);

  void set_forced_logout(bool on) { forced_logout_.store(on); }
  bool forced_logout() const { return forced_logout_.load(); }
  void set_paper_routing(bool on) { paper_routing_.store(on); }
  bool paper_routing() const { return paper_routing_.load(); }
  void set_order_entry_accounts(std::set<std::string> accounts);
  // Switches one account in or out of the accounts that take orders.
  void set_order_entry(const std::string& account, bool on);
  std::set<std::string> order_entry_accounts() const;
  std::uint64_t count(int template_id) const;
  const std::string& system_name() const { return system_name_; }

 private:
  const std::string system_name_;
  std::atomic<bool> forced_logout_{false};
  std::atomic<bool> paper_routing_{false};
  mutable std::mutex accounts_mutex_;
  std::set<std::string> order_entry_accounts_;
  mutable std::mutex counts_mutex_;
  std::map<int, std::uint64_t> counts_;
};

}  // namespace corvane::rithmic
