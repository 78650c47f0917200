#include "tools/dbf-sqlite/engine_guard.h"

#include <algorithm>

#include "engine/core/hooks.h"

namespace zephol::dbfsql {

namespace {

std::string g_message;  // the last message box, behind the door

// A message box's text as one line.
std::string one_line(const char* text) {
  std::string line(text ? text : "");
  std::replace(line.begin(), line.end(), '\n', ' ');
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

int keep_message(const char* text, const char*, unsigned) {
  g_message = one_line(text);
  return engine::IDOK;
}

[[noreturn]] void throw_severe(const char* text) { throw SevereError{one_line(text)}; }

}  // namespace

std::mutex& EngineDoor() {
  static std::mutex door;
  return door;
}

void InstallEngineHooks() {
  static const bool installed = [] {
    engine::EngineHooks hooks{};
    hooks.message_box = keep_message;
    hooks.fatal_exit = throw_severe;
    engine::dbHooks_install(hooks);
    return true;
  }();
  (void)installed;
}

std::string TakeEngineMessage() {
  std::string text;
  text.swap(g_message);
  return text;
}

}  // namespace zephol::dbfsql
