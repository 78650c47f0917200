// What Pack, Zap and Modify Structure say of the table before they change
// it: its name and size, or why it may not be changed (a read-only file,
// or a damaged one opened read-only).
#pragma once

#include <QString>

class QWidget;

namespace zephol::app {

class CWorkAreaList;

// Says why the current table may not be written, when it may not: true
// then (the command stops).
bool RefuseIfReadOnly(QWidget* owner, const CWorkAreaList& list);

// "CUST.DBF, 60 records": the table a command is about to change.
QString TableAndCount(const CWorkAreaList& list);

}  // namespace zephol::app
