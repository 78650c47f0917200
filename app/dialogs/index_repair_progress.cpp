#include "app/dialogs/index_repair_progress.h"

#include <QProgressDialog>

namespace zephol::app {

RepairProgress::RepairProgress(QWidget* owner, const QString& file)
    : dialog_(std::make_unique<QProgressDialog>(QStringLiteral("Rebuilding %1").arg(file), QString(), 0, 100, owner)),
      file_(file) {
  dialog_->setWindowTitle(QStringLiteral("Rebuild Index"));
  dialog_->setCancelButton(nullptr);
  dialog_->setMinimumDuration(0);
  dialog_->setWindowModality(Qt::WindowModal);
  dialog_->setValue(0);
  progress_.window = this;
  progress_.handle = dialog_.get();
  progress_.show_index = &RepairProgress::ShowIndex;
  progress_.show_tag = &RepairProgress::ShowTag;
}

RepairProgress::~RepairProgress() = default;

void RepairProgress::ShowIndex(int percent, void* window, void*, int, int) {
  auto* self = static_cast<RepairProgress*>(window);
  if (percent > self->percent_) self->percent_ = percent;
  self->dialog_->setValue(percent);
}

void RepairProgress::ShowTag(engine::DBTGTAG* tag, void* window, void*) {
  auto* self = static_cast<RepairProgress*>(window);
  self->dialog_->setLabelText(QStringLiteral("Rebuilding %1, tag %2").arg(self->file_, QString::fromLatin1(tag->name)));
}

}  // namespace zephol::app
