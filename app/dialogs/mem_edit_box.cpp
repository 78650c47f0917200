#include "app/dialogs/mem_edit_box.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/dialogs/add_ed_state.h"
#include "app/platform/codepage.h"
#include "app/platform/prompts.h"
#include "app/platform/controls.h"

namespace zephol::app {

CMemEditBox::CMemEditBox(QWidget* parent, AddEdState* state, int position, const QByteArray& name)
    : CDialog(parent), state_(state), position_(position), name_(name) {
  setObjectName(QStringLiteral("MemEditBox"));
  setWindowTitle(QStringLiteral("Memo Edit Box"));
  SetClientSizeDu(322, 199);
  text_ = new QPlainTextEdit(this);
  SetControlId(text_, IDC_TEXT);
  Place(text_, 3, 4, 273, 178);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);  // no soft line breaks
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette colours = text_->palette();
  colours.setColor(QPalette::Base, Qt::white);
  text_->setPalette(colours);
  auto* save = new QPushButton(QStringLiteral("Save"), this);
  SetControlId(save, IDC_SAVE);
  Place(save, 280, 6, 39, 31);
  save->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(cancel, IDC_CANCEL);
  Place(cancel, 280, 36, 39, 31);
  auto* hint = new QLabel(QStringLiteral(" [Enter] - New Line"), this);
  Place(hint, 5, 185, 66, 8);
  connect(save, &QPushButton::clicked, this, &CMemEditBox::OnSave);
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });

  if (position_ >= 0 && position_ < static_cast<int>(state_->fields().size())) {
    text_->setPlainText(ToEditor(state_->codepage(), state_->fields()[static_cast<size_t>(position_)].memo));
  }
  text_->document()->setModified(false);
  text_->setFocus();
}

QString CMemEditBox::ToEditor(const TableCodepage& codepage, const QByteArray& memo) {
  QByteArray lines = memo;
  lines.replace("\r\n", "\n");
  return codepage.Text(lines);
}

QByteArray CMemEditBox::FromEditor(const TableCodepage& codepage, const QString& text, QString* refused) {
  QByteArray memo = codepage.Bytes(text, refused);
  memo.replace("\n", "\r\n");
  return memo;
}

void CMemEditBox::OnSave() {
  if (text_->document()->isModified()) {
    QString refused;
    const QByteArray memo = FromEditor(state_->codepage(), text_->toPlainText(), &refused);
    if (!refused.isEmpty()) {
      // Nothing is stored; the text stays for correction.
      UserPrompts().MessageBox(this, refused, QStringLiteral("ERROR"), MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    state_->SetMemo(position_, memo);
  }
  EndDialog(1);
}

}  // namespace zephol::app
