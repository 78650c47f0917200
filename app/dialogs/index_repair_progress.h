// The progress of an index repair, drawn through the engine's progress
// calls: a plain progress window with the file (and the tag being rebuilt).
#pragma once

#include <QString>

#include <memory>

#include "engine/index/index.h"

class QProgressDialog;
class QWidget;

namespace zephol::app {

class RepairProgress {
 public:
  RepairProgress(QWidget* owner, const QString& file);
  ~RepairProgress();
  RepairProgress(const RepairProgress&) = delete;
  RepairProgress& operator=(const RepairProgress&) = delete;

  // What the engine's rebuild calls back into.
  const engine::DBIPROGRESS* progress() const { return &progress_; }
  // The highest percent drawn so far.
  int percent() const { return percent_; }

 private:
  static void ShowIndex(int percent, void* window, void* handle, int show, int writing);
  static void ShowTag(engine::DBTGTAG* tag, void* window, void* handle);

  std::unique_ptr<QProgressDialog> dialog_;
  QString file_;
  int percent_ = 0;
  engine::DBIPROGRESS progress_{};
};

}  // namespace zephol::app
