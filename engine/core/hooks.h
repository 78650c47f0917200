// The engine's only way out to its platform.
//
// The engine never shows a window, ends the program, waits on a message loop,
// converts character sets or reads the clock by itself: it calls the hooks
// installed here. The GUI installs Qt versions, zephol-tool writes to standard
// error, and tests install recorders. Every hook has a default, so an engine
// call works before anything is installed.
#pragma once

#include <cstdint>

namespace zephol::engine {

// Message box styles and results, with the values the engine's callers
// have always passed.
enum : unsigned {
  MB_OK = 0x0000,
  MB_ICONHAND = 0x0010,
  MB_SYSTEMMODAL = 0x1000,
};
enum : int { IDOK = 1 };

// What the message pump found while the engine waits for a lock.
enum class PumpResult {
  idle,     // nothing happened that ends the wait
  destroy,  // the main window is being destroyed: the wait ends with -1
  quit,     // the program is quitting: the wait ends with 1
};

struct LocalTime {
  int year;    // e.g. 2026
  int month;   // 1-12
  int day;     // 1-31
  int hour;    // 0-23
  int minute;  // 0-59
  int second;  // 0-59
};

struct EngineHooks {
  // Shows a message box; returns IDOK, or 0 when no box could be shown.
  int (*message_box)(const char* text, const char* caption, unsigned style);
  // Shows the text of a severe error and ends the program with a non-zero
  // status. If it returns, the engine ends the program itself.
  void (*fatal_exit)(const char* text);
  // Handles pending window messages once; called repeatedly during a lock wait.
  PumpResult (*pump)();
  // Converts a NUL-terminated text in place from the OEM character set
  // (code page 437) to the Windows character set (Windows-1252).
  void (*oem_to_ansi)(char* text);
  // The local date and time.
  LocalTime (*local_time)();
};

// Installs hooks; a null member keeps the default. Returns the previous set.
EngineHooks dbHooks_install(const EngineHooks& hooks);
const EngineHooks& dbHooks();

// The defaults: message boxes and severe errors go to standard error, the
// pump is idle, OEM text is converted with the built-in table, the clock is
// the system's.
int dbHooks_default_message_box(const char* text, const char* caption, unsigned style);
void dbHooks_default_fatal_exit(const char* text);
void dbHooks_default_oem_to_ansi(char* text);
LocalTime dbHooks_default_local_time();

// Convenience for callers: the hook, then std::_Exit(1) should it return.
[[noreturn]] void dbHooks_end_program(const char* text);

}  // namespace zephol::engine
