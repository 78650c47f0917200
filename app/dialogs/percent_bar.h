// The progress field of the pack and index work: a light-grey bar whose
// left part fills in olive as the work goes on, with the percentage in its
// middle, the filled part inverted.
#pragma once

#include <QRect>
#include <QWidget>

class QPainter;

namespace zephol::app {

// Draws the bar in `bar`: light grey, the left `percent` part olive, the
// percentage near the middle, the filled part inverted. Returns the right
// edge of the filled part.
int DrawPercentBar(QPainter& painter, const QRect& bar, int percent);

class CPercentBar : public QWidget {
  Q_OBJECT
 public:
  explicit CPercentBar(QWidget* parent);

  // Shows the bar at `percent` (0-100) and draws it at once.
  void ShowPercent(int percent);
  int percent() const { return percent_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int percent_ = 0;
};

}  // namespace zephol::app
