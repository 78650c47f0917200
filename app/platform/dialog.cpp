#include "app/platform/dialog.h"

namespace zephol::app {

CDialog::CDialog(QWidget* parent) : QDialog(parent), units_(BaseUnits()) {
  setFont(DialogFont());
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

int CDialog::DoModal() {
  ended_ = false;
  initialising_ = true;
  OnInitDialog();
  initialising_ = false;
  if (ended_) return end_result_;
  return exec();
}

void CDialog::EndDialog(int result) {
  if (initialising_) {
    ended_ = true;
    end_result_ = result;
    return;
  }
  done(result);
}

void CDialog::reject() { EndDialog(2); }

void CDialog::Place(QWidget* widget, int x, int y, int width, int height) const {
  PlaceDu(widget, x, y, width, height, units_);
}

void CDialog::SetClientSizeDu(int width, int height) {
  setFixedSize(DuToPixelsX(width, units_), DuToPixelsY(height, units_));
}

}  // namespace zephol::app
