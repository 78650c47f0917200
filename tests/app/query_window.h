// Running the query window as a user does, for the query tests: the steps
// of a query built through the real dialog, Get Records, and every row of
// the result read back through the recordset the grid shows, as text that
// compares with what the other program reads from the fixtures. The data
// source ZEPHOL is the test's to set up.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/platform/codepage.h"
#include "app/platform/controls.h"
#include "app/query/grid.h"
#include "app/query/query_dialog.h"
#include "app/query/query_grid_dialog.h"
#include "harness/app_harness.h"
#include "support/expected.h"

namespace zephol::apptest {

using app::CFieldList;
using app::CQueryDialog;
using app::CQueryGridDialog;
using app::CQueryValueList;
using app::CWorkAreaList;

// One condition as the user builds it; an empty connector is DONE.
struct Step {
  QString field;
  QString op;  // as listed, e.g. " = "
  QString value;
  QString connector;
};

// The value of a field as one text, the same for expected and fetched rows:
// text trimmed, numbers with two decimals, dates CCYYMMDD, logicals T/F;
// empty for null.
inline std::string Cell(char type, const std::string& stored) {
  switch (type) {
    case 'N': {
      if (stored.find_first_not_of(' ') == std::string::npos) return "";
      char text[64];
      std::snprintf(text, sizeof text, "%.2f", std::strtod(stored.c_str(), nullptr));
      return text;
    }
    case 'D': return stored == "        " ? "" : stored;
    case 'L': return std::string("TtYy").find(stored[0]) != std::string::npos ? "T" : "F";
    default: {
      std::string s = stored;
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return app::FromWindows1252(s.data(), static_cast<qsizetype>(s.size())).toStdString();
    }
  }
}

inline std::string FetchedCell(char type, const app::CQueryValue& v) {
  if (v.null) return "";
  char text[64];
  switch (type) {
    case 'N': std::snprintf(text, sizeof text, "%.2f", v.number); return text;
    case 'D':
      std::snprintf(text, sizeof text, "%04d%02d%02d", v.timestamp.year, v.timestamp.month, v.timestamp.day);
      return text;
    case 'L': return v.flag ? "T" : "F";
    default: return v.text.toStdString();
  }
}

class QueryWindowTest : public ::testing::Test {
 protected:
  void Open(const std::string& table, std::initializer_list<const char*> companions = {}) {
    for (const char* name : companions) fixtures_.Copy(name);
    OpenPath(fixtures_.Copy(table));
  }
  void OpenPath(const QString& path) {
    prompts_.QueueFile(path);
    CFieldList fields;
    app::OpenDatabase(nullptr, true, list_, fields);
    ASSERT_EQ(list_.path, path);
  }
  test::ExpectedTable Expected(const std::string& table) {
    std::string error;
    auto expected = test::loadExpectedTable(test::expectedPath(table), &error);
    EXPECT_TRUE(expected) << error;
    return expected ? *expected : test::ExpectedTable{};
  }
  // The rows of the fixture that pass `keep` (deleted records left out), in
  // record order, as "cell|cell|..." over the fields that are not memos.
  std::vector<std::string> ExpectedRows(const test::ExpectedTable& t,
                                        const std::function<bool(const test::ExpectedRecord&)>& keep) {
    std::vector<std::string> rows;
    for (const test::ExpectedRecord& r : t.records) {
      if (r.flag == '*' || !keep(r)) continue;
      std::string row;
      for (size_t i = 0; i < t.fields.size(); ++i)
        if (t.fields[i].type != 'M') row += Cell(t.fields[i].type, r.values[i]) + "|";
      rows.push_back(row);
    }
    return rows;
  }

  // Chooses the list item with this text by clicking it.
  static void ChooseRow(QListWidget* list, const QString& text) {
    const auto items = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text.toStdString();
    ASSERT_TRUE(list->isEnabled() && list->isVisible()) << text.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.front()).center());
  }
  static void ChooseField(CQueryDialog* d, const QString& name) {
    auto* box = app::FindControl<QComboBox>(d, CQueryDialog::IDC_FIELDS);
    const int i = box->findText(name);
    ASSERT_GE(i, 0) << name.toStdString();
    box->setCurrentIndex(i);
    emit box->activated(i);
  }
  static void Build(CQueryDialog* d, const std::vector<Step>& steps, const QStringList& sort) {
    for (const Step& s : steps) {
      ChooseField(d, s.field);
      ChooseRow(app::FindControl<QListWidget>(d, CQueryDialog::IDC_OPERATORS), s.op);
      app::FindControl<QLineEdit>(d, CQueryDialog::IDC_VALUE)->setText(s.value);
      ChooseRow(app::FindControl<QListWidget>(d, CQueryDialog::IDC_CONNECT),
                s.connector.isEmpty() ? QStringLiteral("DONE") : s.connector);
    }
    if (!sort.isEmpty()) {
      QTest::mouseClick(app::FindControl<QPushButton>(d, CQueryDialog::IDC_SORT), Qt::LeftButton);
      for (const QString& name : sort) ChooseField(d, name);
    }
  }

  // Runs the query dialog: builds the query, clicks Get Records and reads
  // every row of the result through the recordset the grid shows.
  // Without `grid`, the query must end without showing one.
  // `on_grid` runs on the grid first.
  std::vector<std::string> Run(const std::vector<Step>& steps, const QStringList& sort = {}, bool grid = true,
                               const QString& snap = QString(),
                               const std::function<void(CQueryGridDialog*)>& on_grid = {}) {
    std::vector<std::string> rows;
    bool grid_shown = false;
    CFieldList fields;
    CQueryValueList values;
    CQueryDialog dialog(nullptr, &list_, &fields, &values);
    OnModal([&](QDialog* d) {
      auto* query = static_cast<CQueryDialog*>(d);
      Build(query, steps, sort);
      if (!snap.isEmpty()) Snap(query, snap + QStringLiteral("-builder"));
      if (grid) OnModal([&](QDialog* g) {
        auto* shown = qobject_cast<CQueryGridDialog*>(g);
        ASSERT_NE(shown, nullptr) << g->objectName().toStdString();
        grid_shown = true;
        if (!snap.isEmpty()) Snap(shown, snap + QStringLiteral("-grid"));
        if (on_grid) on_grid(shown);
        app::CQueryRecordset* rs = query->recordset();
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
          std::string row;
          for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].type() != 'M') row += FetchedCell(fields[i].type(), values[i]) + "|";
          rows.push_back(row);
        }
        QTest::mouseClick(app::FindControl<QPushButton>(g, CQueryGridDialog::IDC_OK), Qt::LeftButton);
      });
      QTest::mouseClick(app::FindControl<QPushButton>(d, CQueryDialog::IDC_GET_RECORDS), Qt::LeftButton);
      QTest::mouseClick(app::FindControl<QPushButton>(d, CQueryDialog::IDC_QUIT), Qt::LeftButton);
    });
    dialog.DoModal();
    EXPECT_EQ(grid_shown, grid);
    return rows;
  }

  // The text of a cell of the grid.
  static QString cell(app::CGrid* g, int row, int col) {
    g->SetRow(row);
    g->SetCol(col);
    return g->Text();
  }

  static std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // Text of field i of an expected record.
  static std::string Field(const test::ExpectedTable& t, const test::ExpectedRecord& r, size_t i) {
    return Cell(t.fields[i].type, r.values[i]);
  }

  ScriptedPrompts prompts_;
  FixtureDir fixtures_;
  CWorkAreaList list_;
};

}  // namespace zephol::apptest
