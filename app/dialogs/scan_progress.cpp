#include "app/dialogs/scan_progress.h"

#include "app/dialogs/index_progress.h"
#include "engine/core/hooks.h"

namespace zephol::app {
namespace {

// Milliseconds between two rounds of the window's events.
constexpr int kPumpInterval = 30;

CScanProgress* g_running = nullptr;
void (*g_observer)(CScanProgress*, int) = nullptr;

}  // namespace

CScanProgress::CScanProgress(QWidget* dialog) : dialog_(dialog), outer_(g_running) {
  g_running = this;
  since_pump_.start();
}

CScanProgress::~CScanProgress() {
  g_running = outer_;
  if (dialog_ && percent_ > 0) ProgressViewOf(dialog_)->ClearPercent();
}

CScanProgress* CScanProgress::running() { return g_running; }

void CScanProgress::SetObserver(void (*observer)(CScanProgress*, int)) { g_observer = observer; }

bool CScanProgress::Step(long done, long total) {
  const int percent = total > 0 ? static_cast<int>(std::min<long long>(100, 100LL * done / total)) : 100;
  if (dialog_ && percent != percent_ && percent >= 1) ProgressViewOf(dialog_)->ShowPercent(percent, false);
  percent_ = percent;
  if (g_observer) g_observer(this, percent);
  if (dialog_ && since_pump_.elapsed() >= kPumpInterval) {
    since_pump_.restart();
    // A program that is closing ends the scan.
    if (engine::dbHooks().pump() != engine::PumpResult::idle) stop_requested_ = true;
  }
  return !stop_requested_;
}

}  // namespace zephol::app
