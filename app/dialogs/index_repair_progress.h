// The progress of an index repair: a window of its own on which the index
// build's progress (ShowIndexProgress, ShowTagInProgress) is drawn.
#pragma once

#include <QString>

#include <memory>

#include "app/dialogs/index_progress.h"
#include "engine/index/index.h"

class QDialog;
class QWidget;

namespace zephol::app {

class RepairProgress {
 public:
  // `codepage`: the table's, which the tags shown are in.
  RepairProgress(QWidget* owner, const QString& file, const TableCodepage& codepage);
  ~RepairProgress();
  RepairProgress(const RepairProgress&) = delete;
  RepairProgress& operator=(const RepairProgress&) = delete;

  // What the engine's rebuild calls back into.
  const engine::DBIPROGRESS* progress() const { return build_->engine_progress(); }
  // Calls of ShowIndexProgress the rebuild made.
  long calls() const { return build_->calls(); }

 private:
  std::unique_ptr<QDialog> window_;
  std::unique_ptr<IndexBuildProgress> build_;
};

}  // namespace zephol::app
