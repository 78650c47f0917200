// The progress of a scan of the browse grid's rows (a filter, a find):
// the index dialog's percentage bar drawn over the browse window, the
// window's events handled between rows so that it repaints and Escape can
// stop the scan. The bar goes when the scan ends.
#pragma once

#include <QElapsedTimer>

class QWidget;

namespace zephol::app {

class CScanProgress {
 public:
  explicit CScanProgress(QWidget* dialog);
  ~CScanProgress();
  CScanProgress(const CScanProgress&) = delete;
  CScanProgress& operator=(const CScanProgress&) = delete;

  // `done` of `total`: draws the bar; false once the scan is to stop.
  bool Step(long done, long total);
  void RequestStop() { stop_requested_ = true; }
  bool stop_requested() const { return stop_requested_; }
  // The scan running now, or null.
  static CScanProgress* running();
  // Told of each step (tests stop a scan from here).
  static void SetObserver(void (*observer)(CScanProgress*, int percent));

 private:
  QWidget* dialog_;
  bool stop_requested_ = false;
  int percent_ = 0;
  QElapsedTimer since_pump_;
  CScanProgress* outer_;
};

}  // namespace zephol::app
