// The small captionless message box of the structure editor: the message
// centred in the middle of the client area, one OK button (id 901).
#pragma once

#include <QString>

#include "app/platform/dialog.h"

class QLabel;

namespace zephol::app {

class CMessageDlgBox : public CDialog {
  Q_OBJECT
 public:
  enum : int { IDC_OK = 901 };

  CMessageDlgBox(const QString& text, QWidget* owner);
  QString text() const;

 protected:
  void OnInitDialog() override;

 private:
  QString text_;
  QLabel* label_ = nullptr;
};

// Shows `text` in a CMessageDlgBox until OK.
void ShowMessageDlgBox(const QString& text, QWidget* owner);

}  // namespace zephol::app
