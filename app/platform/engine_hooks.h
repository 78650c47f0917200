// The engine's hooks, installed with the program's own versions: its
// message boxes go through the prompts, a severe error shows its box before
// the program ends, and a lock wait keeps the windows alive.
#pragma once

namespace zephol::app {

void InstallEngineHooks();

// Told by the main window when it is being destroyed, so that a lock wait
// in progress ends.
void NoteMainWindowDestroyed();

}  // namespace zephol::app
