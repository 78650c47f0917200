// The one door from SQL into the engine. The engine's hooks and the
// bookkeeping of files held alone belong to the process, and the host may
// call SQLite from any thread, so one thread at a time passes the door. A
// severe engine error, which ends the program in the application and the
// tool, must not end a host that only loaded the extension: behind the door
// it becomes an SQL error with the engine's text.
#pragma once

#include <mutex>
#include <string>

namespace zephol::dbfsql {

// The lock every SQL entry point holds while it calls into the engine. No
// entry point calls another, so it is taken once at a time.
std::mutex& EngineDoor();

// Installs the extension's engine hooks once: message boxes are kept as
// the text of the next SQL error; a severe error throws SevereError out
// of the engine to the door.
void InstallEngineHooks();

// The text of the engine's last message box, taken (the next starts empty).
std::string TakeEngineMessage();

// What a severe engine error throws out of the engine.
struct SevereError {
  std::string text;
};

// Runs `work` (returning an SQLite result code) behind the door. A severe
// error inside it gives SQLITE_INTERNAL with *error set to the engine's
// text; `abandon` is then called to drop the engine state that `work` was
// using without calling into it again (it may be inconsistent).
template <typename Work, typename Abandon>
int Guarded(Work&& work, Abandon&& abandon, std::string* error);

}  // namespace zephol::dbfsql

#include "tools/dbf-sqlite/engine_guard_inl.h"
