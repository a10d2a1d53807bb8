#pragma once
// Routing keys that publishers attach to bus events, and the filters subscriptions
// apply to them. A filter other than All accepts only keys of its own kind; a Global
// event reaches only All subscriptions. Strings compare byte for byte.
// Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "host/origin_kind.hpp"

namespace corvane::host {

// A bar timeframe as keys compare it: the count and the unit's number.
struct BarTimeframe {
  std::uint32_t count = 1;
  std::uint8_t unit = 0;
  friend bool operator==(const BarTimeframe&, const BarTimeframe&) = default;
};

struct EventKey {
  struct Global {
    friend bool operator==(const Global&, const Global&) = default;
  };
  struct Instrument {
    std::string instrument;
    friend bool operator==(const Instrument&, const Instrument&) = default;
  };
  struct Bars {
    std::string instrument;
    BarTimeframe timeframe;
    friend bool operator==(const Bars&, const Bars&) = default;
  };
  struct Depth {
    std::string instrument;
    std::uint32_t levels = 0;
    friend bool operator==(const Depth&, const Depth&) = default;
  };
  struct ToolCall {
    std::optional<std::string> session_id;
    OriginKind origin = OriginKind::user;
    friend bool operator==(const ToolCall&, const ToolCall&) = default;
  };
  struct Layout {
    std::string layout_id;
    friend bool operator==(const Layout&, const Layout&) = default;
  };
  struct Account {
    std::string account_id;
    friend bool operator==(const Account&, const Account&) = default;
  };
  struct Id {
    std::string id;
    friend bool operator==(const Id&, const Id&) = default;
  };

  using Value = std::variant<Global, Instrument, Bars, Depth, ToolCall, Layout, Account, Id>;
  Value value;

  EventKey() = default;
  template <class K>
    requires std::is_constructible_v<Value, K&&>
  EventKey(K&& k) : value(std::forward<K>(k)) {}
  friend bool operator==(const EventKey&, const EventKey&) = default;
};

struct EventFilter {
  struct All {};
  struct Instruments {
    std::set<std::string> instruments;  // empty: accepts nothing
  };
  struct Bars {
    std::string instrument;
    BarTimeframe timeframe;
  };
  struct Depth {
    std::string instrument;
    std::uint32_t levels = 0;
  };
  struct ToolCalls {
    std::optional<OriginKind> origin;
    std::optional<std::string> session_id;
  };
  struct Layout {
    std::string layout_id;
  };
  struct Account {
    std::optional<std::string> account_id;  // absent: every account
  };
  struct Id {
    std::string id;
  };

  using Value = std::variant<All, Instruments, Bars, Depth, ToolCalls, Layout, Account, Id>;
  Value value;

  EventFilter() = default;
  template <class F>
    requires std::is_constructible_v<Value, F&&>
  EventFilter(F&& f) : value(std::forward<F>(f)) {}

  bool matches(const EventKey& key) const;
};

}  // namespace corvane::host
