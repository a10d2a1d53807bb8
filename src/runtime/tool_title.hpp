#pragma once
// The words a tool name is shown with on a shared conversation page: the tool's own
// title where the titles are known, else a readable form of the name.
//
// Threading: ToolTitles is filled once and then read from any thread.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace corvane::runtime {

// The text after the name's last "." (the whole name without one), each "_" turned
// into a blank and the first letter upper-cased: "orders.cancel_all" reads "Cancel all".
std::string humanise_tool_name(std::string_view name);

// Tool titles by tool name, filled at most once (a later fill is ignored).
class ToolTitles {
 public:
  void fill(std::map<std::string, std::string, std::less<>> titles);
  std::string title(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::map<std::string, std::string, std::less<>>> titles_;  // under mutex_
};

// The title of `name`: its entry once the titles are filled, else the humanised name.
std::string tool_title(const ToolTitles& titles, std::string_view name);

}  // namespace corvane::runtime
