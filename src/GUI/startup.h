#pragma once

// The program's start-up sequence and its one fatal path, kept out of main()
// so that a test program can run them as the program does.

#include <functional>
#include <string>

namespace velmarn {

inline constexpr const char* STARTUP_ERROR_TITLE = "Errore critico durante l'avvio";

// The one way a failed start ends: an empty line and "[FATAL] {title}:
// {message}" on standard output, then the failure's kind; the same title and
// message in a critical box whenever a display can show one (an application
// is made for it when the start failed before there was one), since a user
// who starts the program from a menu never sees standard output; exit code 1.
[[noreturn]] void _show_error_and_exit(const std::string& title, const std::string& message,
                                       const std::string& kind);

// Runs `body`; whatever it lets out, of any type, ends in _show_error_and_exit
// with STARTUP_ERROR_TITLE, after `cleanup` (which must not throw).
int run_guarded_startup(const std::function<int()>& body, const std::function<void()>& cleanup = {});

// The whole start: logging, the uncaught-failure handler, the application,
// the main window shown maximised, the event loop; its exit code.
int run_velmarn(int argc, char** argv);

}  // namespace velmarn
