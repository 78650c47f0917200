#include "app/dialogs/message_dlg_box.h"

#include <QLabel>
#include <QPushButton>

#include "app/platform/controls.h"

namespace zephol::app {

CMessageDlgBox::CMessageDlgBox(const QString& text, QWidget* owner) : CDialog(owner), text_(text) {
  setObjectName(QStringLiteral("MessageDlgBox"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
  SetClientSizeDu(211, 100);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, IDC_OK);
  ok->setDefault(true);
  Place(ok, 85, 74, 40, 14);
  connect(ok, &QPushButton::clicked, this, [this] { EndDialog(IDC_OK); });
}

QString CMessageDlgBox::text() const { return text_; }

void CMessageDlgBox::OnInitDialog() {
  // As wide as the client area, from 20 pixels above to 10 below its middle.
  label_ = new QLabel(text_, this);
  label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  const int middle = height() / 2;
  label_->setGeometry(0, middle - 20, width(), 30);
}

void ShowMessageDlgBox(const QString& text, QWidget* owner) {
  CMessageDlgBox box(text, owner);
  box.DoModal();
}

}  // namespace zephol::app
