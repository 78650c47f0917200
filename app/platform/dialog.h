// A modal dialog the way the program's dialogs work: initialisation runs
// before the dialog is shown and may end it at once (EndDialog), in which
// case it never appears; otherwise the dialog runs until a button ends it.
//
// A dialog's template size is its size at first. A dialog whose content can
// grow is made resizable: the template size becomes its minimum, each
// control placed with growth flags moves or stretches by the extra room,
// and the size and position are remembered across runs.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>

#include <vector>

#include "app/platform/dialog_units.h"

namespace zephol::app {

// How a placed control follows a resizable dialog's extra room.
enum Grow : unsigned {
  kGrowNone = 0,
  kMoveX = 1,    // moves right by the extra width
  kMoveY = 2,    // moves down by the extra height
  kGrowX = 4,    // widens by the extra width
  kGrowY = 8,    // grows taller by the extra height
};

// Where a control at `rect` (its template place) stands once the dialog has
// `extra` room beyond its template size.
QRect FollowGrowth(QRect rect, QSize extra, unsigned grow);

class CDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CDialog(QWidget* parent);

  // Initialises, then runs the dialog modally; returns the result it ended with.
  int DoModal();
  // Ends the dialog with `result` (during initialisation too).
  void EndDialog(int result);

  const DialogBaseUnits& units() const { return units_; }
  bool resizable() const { return resizable_; }
  // The room the dialog has beyond its template size (none when fixed).
  QSize extra_room() const;
  // Ends the dialog; a resizable one remembers its size and place first.
  void done(int result) override;

 protected:
  // Called by DoModal before the dialog shows.
  virtual void OnInitDialog() {}
  // Escape: ends the dialog with IDCANCEL (2) as dialogs do.
  void reject() override;
  // F1 opens the help page from every dialog, as from the main window.
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Places a child at a template position in dialog units; in a resizable
  // dialog it then follows the extra room as `grow` says.
  void Place(QWidget* widget, int x, int y, int width, int height, unsigned grow = kGrowNone);
  // Sizes the dialog's client area in dialog units (a fixed size).
  void SetClientSizeDu(int width, int height);
  // The same size as the minimum of a resizable, maximisable dialog, which
  // comes back at the size and place it had when it last closed.
  void SetResizableClientSizeDu(int width, int height);

 private:
  struct Placed {
    QPointer<QWidget> widget;
    QRect rect;  // in pixels at the template size
    unsigned grow;
  };
  void Relayout();

  DialogBaseUnits units_;
  bool initialising_ = false;
  bool ended_ = false;
  int end_result_ = 0;
  bool resizable_ = false;
  QSize template_size_;
  std::vector<Placed> placed_;
};

}  // namespace zephol::app
