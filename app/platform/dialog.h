// A modal dialog the way the program's dialogs work: initialisation runs
// before the dialog is shown and may end it at once (EndDialog), in which
// case it never appears; otherwise the dialog runs until a button ends it.
#pragma once

#include <QDialog>

#include "app/platform/dialog_units.h"

namespace zephol::app {

class CDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CDialog(QWidget* parent);

  // Initialises, then runs the dialog modally; returns the result it ended with.
  int DoModal();
  // Ends the dialog with `result` (during initialisation too).
  void EndDialog(int result);

  const DialogBaseUnits& units() const { return units_; }

 protected:
  // Called by DoModal before the dialog shows.
  virtual void OnInitDialog() {}
  // Escape: ends the dialog with IDCANCEL (2) as dialogs do.
  void reject() override;
  // Places a child at a template position in dialog units.
  void Place(QWidget* widget, int x, int y, int width, int height) const;
  // Sizes the dialog's client area in dialog units.
  void SetClientSizeDu(int width, int height);

 private:
  DialogBaseUnits units_;
  bool initialising_ = false;
  bool ended_ = false;
  int end_result_ = 0;
};

}  // namespace zephol::app
