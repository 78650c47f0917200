#include "app/platform/engine_hooks.h"

#include <QCoreApplication>
#include <QThread>

#include <cstring>

#include "app/platform/codepage.h"
#include "app/platform/prompts.h"
#include "engine/core/hooks.h"

namespace zephol::app {
namespace {

bool g_main_window_destroyed = false;
HeldEngineMessages* g_held = nullptr;

// The engine's boxes read as Windows-1252, not in a table's code page: the
// engine has put their text through its OEM conversion, and one box may
// quote file names beside a table's names and expressions.
QString Decode(const char* text) {
  return text ? FromWindows1252(text, static_cast<qsizetype>(std::strlen(text))) : QString();
}

// The engine's caption ("Error", ...) under the program's name, so that a
// box on the desktop says whose it is.
QString EngineCaption(const char* caption) {
  const QString program = QString::fromLatin1(kProgramName);
  const QString own = Decode(caption);
  return own.isEmpty() || own.startsWith(program) ? (own.isEmpty() ? program : own) : program + QStringLiteral(": ") + own;
}

int EngineMessageBox(const char* text, const char* caption, unsigned style) {
  ShowEngineMessage(Decode(text), caption, style);
  return IDOK;
}

void EngineFatalExit(const char* text) {
  UserPrompts().MessageBox(nullptr, Decode(text), QString(), MB_OK | MB_ICONHAND | MB_SYSTEMMODAL);
  // Returning lets the engine end the program.
}

engine::PumpResult EnginePump() {
  if (g_main_window_destroyed) return engine::PumpResult::destroy;
  if (QCoreApplication::closingDown()) return engine::PumpResult::quit;
  QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QThread::msleep(10);
  if (g_main_window_destroyed) return engine::PumpResult::destroy;
  return QCoreApplication::closingDown() ? engine::PumpResult::quit : engine::PumpResult::idle;
}

}  // namespace

void ShowEngineMessage(const QString& text, const char* caption, unsigned style) {
  // The engine passes the same style values the program's prompts take.
  if (g_held) g_held->Hold({text, EngineCaption(caption), style});
  else UserPrompts().MessageBox(nullptr, text, EngineCaption(caption), style);
}

void InstallEngineHooks() {
  engine::EngineHooks hooks{};
  hooks.message_box = EngineMessageBox;
  hooks.fatal_exit = EngineFatalExit;
  hooks.pump = EnginePump;
  // OEM conversion and the clock stay the engine's own.
  engine::dbHooks_install(hooks);
}

HeldEngineMessages::HeldEngineMessages() : previous_(g_held) { g_held = this; }

HeldEngineMessages::~HeldEngineMessages() { g_held = previous_; }

void NoteMainWindowDestroyed() { g_main_window_destroyed = true; }

}  // namespace zephol::app
