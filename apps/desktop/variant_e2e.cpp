// Only in the shell built for the end-to-end tests.
#include <glib-unix.h>
#include <unistd.h>

#include <cstdlib>

#include "desktop/variant.hpp"

namespace corvane::desktop {
namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Lives on the heap because the callback runs after start_variant has returned. pending keeps the
// bytes of a line whose newline has not come yet.
struct MenuLines {
  std::function<void(const std::string&)> menu_item;
  std::string pending;
};
}  // namespace

UpdateSource update_source() { return {env("CORVANE_TEST_UPDATE_ENDPOINT"), env("CORVANE_TEST_UPDATE_PUBLIC_KEY")}; }

void start_variant(std::function<void(const std::string&)> menu_item) {
  g_unix_fd_add(
      STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      +[](int fd, GIOCondition, gpointer data) -> gboolean {
        auto* lines = static_cast<MenuLines*>(data);
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
          // Zero is end of input, a negative count an error. With the state freed, the source must
          // go too, or its next call would use freed memory.
          delete lines;
          return G_SOURCE_REMOVE;
        }
        lines->pending.append(buf, static_cast<std::size_t>(n));
        // One read may carry several lines or part of one: after "a", a newline and "b", menu_item
        // gets "a" and "b" stays in pending.
        for (auto nl = lines->pending.find('\n'); nl != std::string::npos; nl = lines->pending.find('\n')) {
          const std::string id = lines->pending.substr(0, nl);
          lines->pending.erase(0, nl + 1);
          lines->menu_item(id);
        }
        return G_SOURCE_CONTINUE;
      },
      new MenuLines{std::move(menu_item), {}});
}

}  // namespace corvane::desktop
