// The engine's hooks, installed with the program's own versions: its
// message boxes go through the prompts, a severe error shows its box before
// the program ends, and a lock wait keeps the windows alive.
#pragma once

#include <QString>

#include <vector>

namespace zephol::app {

// One message the engine asked to show.
struct EngineMessage {
  QString text;
  QString caption;
  unsigned style = 0;
};

// While one lives, the engine's message boxes are held here instead of
// shown: a window that is painting must not open a box in the middle of
// it. The owner shows them afterwards.
class HeldEngineMessages {
 public:
  HeldEngineMessages();
  ~HeldEngineMessages();
  HeldEngineMessages(const HeldEngineMessages&) = delete;
  HeldEngineMessages& operator=(const HeldEngineMessages&) = delete;

  const std::vector<EngineMessage>& messages() const { return messages_; }
  void Hold(EngineMessage message) { messages_.push_back(std::move(message)); }

 private:
  HeldEngineMessages* previous_;
  std::vector<EngineMessage> messages_;
};

void InstallEngineHooks();

// Shows (or holds) a box as the engine's boxes are shown: `text` already
// decoded, the engine's caption under the program's name.
void ShowEngineMessage(const QString& text, const char* caption, unsigned style);

// Told by the main window when it is being destroyed, so that a lock wait
// in progress ends.
void NoteMainWindowDestroyed();

}  // namespace zephol::app
