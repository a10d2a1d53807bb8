/*
 * Gives the words shown for a tool name: a lookup in a table that is set once, with
 * humanise_tool_name as the fall-back. The table never changes after that, so title() needs the
 * mutex only to copy the shared pointer and searches without it.
 */
#include "runtime/tool_title.hpp"

#include <algorithm>

namespace corvane::runtime {

std::string humanise_tool_name(std::string_view name) {
  auto dot = name.rfind('.');
  std::string out(dot == std::string_view::npos ? name : name.substr(dot + 1));
  std::ranges::replace(out, '_', ' ');
  // Only ASCII a to z is raised, whatever the locale. A name that ends in "." leaves an empty
  // text, hence the first check.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

void ToolTitles::fill(std::map<std::string, std::string, std::less<>> titles) {
  std::lock_guard lock(mutex_);
  // An empty map counts as filled too, and shuts out later ones.
  if (!titles_) titles_ = std::make_shared<const std::map<std::string, std::string, std::less<>>>(std::move(titles));
}

std::string ToolTitles::title(std::string_view name) const {
  std::shared_ptr<const std::map<std::string, std::string, std::less<>>> titles;
  {
    std::lock_guard lock(mutex_);
    titles = titles_;
  }
  if (titles) {
    if (auto it = titles->find(name); it != titles->end()) return it->second;
  }
  return humanise_tool_name(name);
}

std::string tool_title(const ToolTitles& titles, std::string_view name) { return titles.title(name); }

}  // namespace corvane::runtime
