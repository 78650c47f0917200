#include "app/dialogs/pack_box.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/data/record_layer.h"
#include "app/data/table_pack.h"
#include "app/data/work_area.h"
#include "app/dialogs/table_notice.h"
#include "app/dialogs/percent_bar.h"
#include "app/platform/controls.h"
#include "app/platform/prompts.h"

namespace zephol::app {

CPackBox::CPackBox(CWorkAreaList* list, CFieldList* fields, QWidget* parent)
    : CDialog(parent), list_(list), fields_(fields) {
  setObjectName(QStringLiteral("PackBox"));
  setWindowTitle(QStringLiteral("Pack (Remove Records Marked For Deletion)"));
  SetClientSizeDu(221, 195);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, IDC_OK);
  ok->setDefault(true);
  Place(ok, 184, 13, 33, 21);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(cancel, IDC_CANCEL);
  Place(cancel, 184, 33, 33, 21);
  table_ = new QLabel(this);
  SetControlId(table_, IDC_TABLE);
  table_->setWordWrap(true);
  Place(table_, 7, 13, 170, 20);

  auto* processing_field = new QLineEdit(this);
  SetControlId(processing_field, IDC_PROCESSING);
  processing_field->setReadOnly(true);
  Place(processing_field, 5, 129, 200, 12);
  auto* processing_label = new QLabel(QStringLiteral("Processing"), this);
  Place(processing_label, 7, 116, 41, 9);
  auto* reindexing_label = new QLabel(QStringLiteral("Reindexing"), this);
  Place(reindexing_label, 8, 151, 42, 9);  // room for the whole word
  auto* reindexing_field = new QLineEdit(this);
  SetControlId(reindexing_field, IDC_REINDEXING);
  reindexing_field->setReadOnly(true);
  Place(reindexing_field, 5, 166, 200, 12);

  processing_ = new CPercentBar(this);
  Place(processing_, 5, 129, 200, 12);
  reindexing_ = new CPercentBar(this);
  Place(reindexing_, 5, 166, 200, 12);

  connect(ok, &QPushButton::clicked, this, &CPackBox::OnOK);
  connect(cancel, &QPushButton::clicked, this, &CPackBox::OnCancel);
}

void CPackBox::OnInitDialog() {
  frame_ = new QFrame(this);
  SetControlId(frame_, IDC_FRAME);
  frame_->setFrameShape(QFrame::Box);
  frame_->setStyleSheet(QStringLiteral("color: black"));
  Place(frame_, 5, 129, 200, 12);
  frame_->hide();
  OpenDatabase(this, false, *list_, *fields_);
  if (fields_->empty() || RefuseIfReadOnly(this, *list_)) {
    EndDialog(1);
    return;
  }
  table_->setText(TableAndCount(*list_));
}

void CPackBox::ShowIndexProgress(int percent) {
  if (frame_->isHidden()) {
    frame_->show();
    frame_->raise();
  }
  reindexing_->ShowPercent(percent);
}

void CPackBox::OnOK() {
  if (fields_->empty()) {
    UserPrompts().MessageBox(this, QStringLiteral("No Structure Is Defined"), QString(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  PackProgress progress;
  progress.processing = [this](int percent) { processing_->ShowPercent(percent); };
  progress.reindexing = [this](int percent) { ShowIndexProgress(percent); };
  const QString table = list_->file_title.toUpper();
  const int32_t before = list_->record_count;
  if (PackCurrentTable(*list_, false, progress))
    UserPrompts().MessageBox(
        this, QStringLiteral("%1 is packed: %2 of its %3 records are kept.").arg(table).arg(list_->record_count).arg(before),
        QStringLiteral("Pack"), MB_OK | MB_ICONASTERISK);
  EndDialog(1);
}

void CPackBox::OnCancel() { EndDialog(IDCANCEL); }

}  // namespace zephol::app
