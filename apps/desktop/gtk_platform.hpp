#pragma once
// The shell's commands on GTK: the native file chooser, GNotification and GIO's default
// URI handler. The dialog calls may come from any thread; they run on the window's
// thread and the caller waits for them.
#include <memory>

#include "desktop/shell/commands.hpp"

namespace corvane::desktop {

// `quit_loop` is called on the window's thread to end the event loop with a status.
std::unique_ptr<CommandPlatform> make_gtk_command_platform(std::string identifier, void (*quit_loop)(int code));

}  // namespace corvane::desktop
