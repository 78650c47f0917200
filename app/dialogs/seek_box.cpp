#include "app/dialogs/seek_box.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/data/navigation.h"
#include "app/data/work_area.h"
#include "app/platform/controls.h"
#include "app/platform/prompts.h"

namespace zephol::app {

CSeekBox::CSeekBox(QWidget* parent, CWorkAreaList* list) : CDialog(parent), list_(list) {
  setObjectName(QStringLiteral("SeekBox"));
  setWindowTitle(QStringLiteral("Input Box For Seek Variable"));
  SetClientSizeDu(185, 52);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, IDC_OK);
  Place(ok, 148, 7, 32, 14);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(cancel, IDC_CANCEL);
  Place(cancel, 148, 20, 32, 14);
  key_ = new QLineEdit(this);
  SetControlId(key_, IDC_KEY);
  Place(key_, 32, 22, 71, 13);
  auto* label = new QLabel(QStringLiteral("Seek:"), this);
  Place(label, 30, 10, 26, 8);
  connect(ok, &QPushButton::clicked, this, &CSeekBox::OnOk);
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
}

void CSeekBox::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  key_->setFocus();
}

void CSeekBox::OnOk() {
  const QString caption = QStringLiteral("Seek Help");
  // The index holds the table's bytes: the key is sought as the table stores it.
  QString refused;
  const QByteArray key = list_->codepage.Bytes(key_->text(), &refused);
  if (!refused.isEmpty()) {
    // Such a key is in no record; the text stays for correction.
    UserPrompts().MessageBox(this, refused, caption, MB_OK);
    return;
  }
  switch (SeekKey(*list_, key)) {
    case SeekResult::found: break;
    case SeekResult::no_index:
      UserPrompts().MessageBox(this, QStringLiteral("No Index Open Currently"), caption, MB_OK);
      break;
    case SeekResult::in_use:
      UserPrompts().MessageBox(this, QStringLiteral("Index is in use; try again"), caption, MB_OK);
      break;
    case SeekResult::not_found:
      UserPrompts().MessageBox(this, QStringLiteral("Not Found"), caption, MB_OK);
      break;
  }
  EndDialog(1);
}

}  // namespace zephol::app
