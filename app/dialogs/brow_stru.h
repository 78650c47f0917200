// The structure editor's field list view (template BrowStru): one row per
// field, name, type letter, width and decimals, in a fixed-pitch font; a
// click highlights a row (a second click on it takes the highlight away),
// Up and Down move the highlight round the list, the scroll bar and Page
// Up, Page Down, Home and End scroll by whole rows.
#pragma once

#include <QWidget>

#include "app/data/field_info.h"

class QScrollBar;

namespace zephol::app {

class TableCodepage;

class CBrowStru : public QWidget {
  Q_OBJECT
 public:
  // The names are in `codepage` (the structure editor's, which can change).
  CBrowStru(CFieldList* fields, const TableCodepage* codepage, QWidget* parent);

  int highlighted() const { return highlighted_; }
  int first_visible() const { return first_visible_; }
  int visible_rows() const;
  int line_height() const { return line_height_; }
  // The text of row `row`: name (8 characters), 3 blanks, type (a binary
  // field's own), width (8),
  // decimals (8).
  static QString RowText(const CFieldInfo& field, const TableCodepage& codepage);
  // The field list changed: the scroll range follows; with more than 13
  // fields the view goes back to the first row.
  void FieldsChanged();
  void MoveUp();
  void MoveDown();

 signals:
  // A click highlighted `row`.
  void RowClicked(int row);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void TakeMetrics();
  void SetScrollRange();
  void ScrollTo(int row);
  void ShowHighlight();

  CFieldList* fields_;
  const TableCodepage* codepage_;
  QScrollBar* scroll_;
  int line_height_ = 1;
  int highlighted_ = 0;
  int first_visible_ = 0;
  bool metrics_taken_ = false;
};

}  // namespace zephol::app
