// corvane-desktop: the window around the web interface, with corvane-runtime beside it.
#include "desktop/gtk_shell.hpp"

int main(int argc, char** argv) { return corvane::desktop::run_gtk_shell(argc, argv); }
