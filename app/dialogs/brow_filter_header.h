// The browse grid's column header with its filter row: under each field's
// name an edit that takes the column's condition (an operator of the query
// builder and a value). The row is hidden until asked for; Enter in one of
// its edits asks for the conditions to be applied, Escape to go back to the
// rows. The edits follow the columns as they are resized and scrolled.
#pragma once

#include <QHeaderView>

#include <vector>

#include "app/data/table_filter.h"

class QLineEdit;

namespace zephol::app {

class CFilterHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit CFilterHeader(QWidget* parent);

  // One edit per field column (column 0, the deletion mark, has none).
  void MakeEditors(int columns);
  void SetFilterShown(bool shown);
  bool filter_shown() const { return shown_; }
  // The edit under column `column`, or null.
  QLineEdit* editor(int column) const;
  // The conditions typed, by field.
  std::vector<ColumnCondition> Conditions() const;
  // Puts the edits where their columns are now.
  void PlaceEditors();

 signals:
  void applyRequested();
  void leaveRequested();

 protected:
  QSize sizeHint() const override;
  void updateGeometries() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int EditorHeight() const;

  std::vector<QLineEdit*> editors_;  // by column; null for column 0
  bool shown_ = false;
};

}  // namespace zephol::app
