#include "app/dialogs/index_repair_progress.h"

#include <QDialog>

#include "app/platform/dialog_units.h"

namespace zephol::app {

RepairProgress::RepairProgress(QWidget* owner, const QString& file, const TableCodepage& codepage)
    : window_(std::make_unique<QDialog>(owner)) {
  window_->setWindowTitle(QStringLiteral("Rebuilding %1").arg(file));
  window_->setFont(DialogFont());
  // The size of the index dialog, whose layout the progress drawing keeps.
  const DialogBaseUnits units = BaseUnits(window_->font());
  window_->setFixedSize(DuToPixelsX(210, units), DuToPixelsY(184, units));
  window_->show();
  build_ = std::make_unique<IndexBuildProgress>(window_.get(), true);
  build_->SetCodepage(codepage);
}

RepairProgress::~RepairProgress() {
  if (window_) ShowIndexProgress(0, window_.get(), nullptr, false, false);
}

}  // namespace zephol::app
