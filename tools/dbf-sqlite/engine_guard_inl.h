// Template part of engine_guard.h.
#pragma once

#ifdef SQLITE_CORE
#include <sqlite3.h>
#else
#include <sqlite3ext.h>
#endif

namespace zephol::dbfsql {

template <typename Work, typename Abandon>
int Guarded(Work&& work, Abandon&& abandon, std::string* error) {
  std::lock_guard<std::mutex> door(EngineDoor());
  InstallEngineHooks();
  try {
    return work();
  } catch (const SevereError& severe) {
    abandon();
    *error = "severe engine error: " + severe.text;
    return SQLITE_INTERNAL;
  }
}

}  // namespace zephol::dbfsql
