#pragma once
// The shell on GTK 3 and WebKitGTK 4.1: the main window with its web view, the
// corvane:// page origin served from the interface-file table, the bridge that carries
// the interface's commands, and the event loop. Call run_gtk_shell once, on the main
// thread; it returns the process's exit status.
namespace corvane::desktop {

int run_gtk_shell(int argc, char** argv);

}  // namespace corvane::desktop
