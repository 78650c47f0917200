// The browse window: rows in record order and in the order of a controlling
// NTX or CDX tag (descending included), the keys, the mouse, the DELETED
// indicator and Delete/Recall on disk.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "app/data/column_sort.h"
#include "app/data/record_layer.h"
#include "app/data/table_filter.h"
#include "app/data/table_model.h"
#include "app/data/work_area.h"
#include "app/dialogs/brow_box.h"
#include "app/dialogs/brow_cell_edit.h"
#include "app/dialogs/brow_dlg.h"
#include "app/dialogs/brow_filter_header.h"
#include "app/dialogs/brow_find.h"
#include "app/dialogs/index_dialog.h"
#include "app/dialogs/scan_progress.h"
#include "app/query/query_state.h"
#include "app/platform/codepage.h"
#include "app/platform/controls.h"
#include "harness/app_harness.h"
#include "support/expected.h"

namespace zephol::apptest {
namespace {

using app::CBrowBox;
using app::CBrowDlg;
using app::CFieldList;
using app::CWorkAreaList;

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

class BrowseTest : public ::testing::Test {
 protected:
  // Window sizes and column widths remembered by earlier tests do not count.
  void SetUp() override { QSettings().clear(); }

  QString Open(const std::string& table, std::initializer_list<const char*> companions = {}) {
    for (const char* name : companions) fixtures_.Copy(name);
    const QString path = fixtures_.Copy(table);
    OpenPath(path);
    return path;
  }
  void OpenPath(const QString& path) {
    prompts_.QueueFile(path);
    CFieldList fields;
    app::OpenDatabase(nullptr, true, list_, fields);
    ASSERT_EQ(list_.path, path);
  }
  void OpenIndex(const std::string& name, bool clipper) {
    const QString path = fixtures_.Copy(name);
    prompts_.QueueFile(path);
    const app::ChosenIndex chosen = app::ChooseIndexFile(nullptr, list_, clipper);
    ASSERT_FALSE(chosen.title.isEmpty());
    ASSERT_TRUE(list_.OpenIndexFile(chosen.path, chosen.handle, clipper)) << name;
  }
  // Makes tag `name` of the CDX entry 0 the controlling tag, as the index dialog does.
  void ChooseTag(const char* name) {
    engine::DBIINDEX* index = list_.indexes->front().index;
    ASSERT_NE(index, nullptr);
    engine::DBTGTAG* tag = nullptr;
    for (engine::DBLLINK* l = engine::dbLfirst(&index->tags); l; l = engine::dbLnext(&index->tags, l)) {
      auto* t = reinterpret_cast<engine::DBTGTAG*>(l);
      if (std::string(t->name) == name) tag = t;
    }
    ASSERT_NE(tag, nullptr) << name;
    list_.SelectControllingTag(tag);
  }
  // Runs the browse window with `action` on it; the action's end clicks OK.
  void Browse(const std::function<void(CBrowDlg*, CBrowBox*)>& action) {
    CFieldList fields;
    CBrowDlg dialog(nullptr, &list_, &fields, 0);
    bool ran = false;
    OnModal([&](QDialog* d) {
      ran = true;
      auto* browse = static_cast<CBrowDlg*>(d);
      ASSERT_NE(browse->grid(), nullptr);
      ProcessEvents();
      action(browse, browse->grid());
      QTest::mouseClick(app::FindControl<QPushButton>(d, CBrowDlg::IDC_OK), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_TRUE(ran);
  }
  test::ExpectedTable Expected(const std::string& table) {
    std::string error;
    auto expected = test::loadExpectedTable(test::expectedPath(table), &error);
    EXPECT_TRUE(expected) << error;
    return expected ? *expected : test::ExpectedTable{};
  }
  test::ExpectedTag ExpectedTag(const std::string& file, const std::string& tag) {
    return test::expectedTag(file, tag);
  }
  // Every row's record number and its first column against the order given.
  void ExpectOrder(CBrowBox* grid, const test::ExpectedTable& table, const std::vector<long>& order) {
    ASSERT_EQ(static_cast<size_t>(list_.record_count), order.size());
    for (size_t r = 0; r < order.size(); ++r) {
      const long recno = order[r];
      EXPECT_EQ(grid->order().RecordAt(static_cast<int32_t>(r)), recno) << "row " << r;
      EXPECT_EQ(grid->table()->RecordAt(static_cast<int>(r)), recno) << "row " << r;
      const QByteArray name = Bytes(table.records[static_cast<size_t>(recno - 1)].values[0]);
      EXPECT_EQ(Cell(grid, static_cast<int>(r), 1).trimmed(), name.trimmed()) << "row " << r;
    }
    EXPECT_TRUE(Cell(grid, static_cast<int>(order.size()), 1).isEmpty());
    EXPECT_EQ(grid->table()->RecordAt(static_cast<int>(order.size())), -1);
  }

  // A cell's text as the file holds it; column 0 is the deletion mark.
  static QByteArray Cell(CBrowBox* grid, int row, int column) { return grid->table()->CellBytes(row, column); }
  static QString Heading(CBrowBox* grid, int column) {
    return grid->model()->headerData(column, Qt::Horizontal).toString();
  }

  ScriptedPrompts prompts_;
  FixtureDir fixtures_;
  CWorkAreaList list_;
};

TEST_F(BrowseTest, RowsFollowRecordOrder) {
  Open("CUST.DBF", {"CUST.DBT"});
  const test::ExpectedTable table = Expected("CUST.DBF");
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("BROWSE DATABASE"));
    std::vector<long> order;
    for (long r = 1; r <= 60; ++r) order.push_back(r);
    ExpectOrder(grid, table, order);
    // Columns: name or width, whichever is longer, plus one; a date shows
    // MM/DD/YYYY, a memo the first line of its text.
    const std::vector<int> widths = {21, 16, 4, 11, 11, 5, app::kMemoColumn + 1};
    EXPECT_EQ(grid->column_widths(), widths);
    EXPECT_EQ(grid->columnWidth(1), 21 * grid->char_width());
    EXPECT_EQ(Heading(grid, 1), QStringLiteral("NAME"));
    EXPECT_EQ(Heading(grid, 2), QStringLiteral("CITY"));
    EXPECT_EQ(Cell(grid, 0, 5), QByteArray("03/26/2024"));
    const QByteArray memo = Bytes(table.records[0].memos[6].head);
    const qsizetype end = memo.indexOf('\r') >= 0 ? memo.indexOf('\r') : memo.indexOf('\n');
    const QByteArray line = (end < 0 ? memo : memo.left(end)).left(app::kMemoColumn);
    ASSERT_FALSE(line.trimmed().isEmpty());
    EXPECT_EQ(Cell(grid, 0, 7).trimmed(), line.trimmed());
    // Record 7 is deleted: its row carries the mark, record 1's does not.
    EXPECT_EQ(Cell(grid, 6, 0), QByteArray("*"));
    EXPECT_EQ(Cell(grid, 0, 0), QByteArray(" "));
    EXPECT_TRUE(grid->model()->data(grid->model()->index(6, 1), Qt::FontRole).value<QFont>().strikeOut());
    EXPECT_FALSE(grid->model()->data(grid->model()->index(0, 1), Qt::FontRole).value<QFont>().strikeOut());
    // The record number heads each row.
    EXPECT_EQ(grid->model()->headerData(6, Qt::Vertical).toString(), QStringLiteral("7"));
    Snap(dialog, QStringLiteral("record-order"));
  });
  // OK leaves no current record.
  EXPECT_EQ(list_.current_record, 0);
  EXPECT_EQ(list_.index_position, 0);
}

TEST_F(BrowseTest, RowsFollowAControllingNtxTag) {
  Open("CUST.DBF", {"CUST.DBT"});
  OpenIndex("CUSTNAME.NTX", true);
  const test::ExpectedTable table = Expected("CUST.DBF");
  const test::ExpectedTag tag = ExpectedTag("CUSTNAME.NTX", "CUSTNAME");
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    // The first key's record is the current record.
    EXPECT_EQ(list_.current_record, tag.keys.front().recno);
    std::vector<long> order;
    for (const auto& key : tag.keys) order.push_back(key.recno);
    ExpectOrder(grid, table, order);
    // Back up the tag again, out of order.
    for (int r : {59, 0, 30, 29, 58, 1}) {
      EXPECT_EQ(grid->order().RecordAt(r), order[static_cast<size_t>(r)]) << r;
    }
    Snap(dialog, QStringLiteral("ntx-order"));
  });
}

TEST_F(BrowseTest, RowsFollowCdxTagsAscendingAndDescending) {
  Open("FOXCUST.DBF", {"FOXCUST.FPT"});
  OpenIndex("FOXCUST.CDX", false);
  const test::ExpectedTable table = Expected("FOXCUST.DBF");
  for (const char* name : {"NAME", "CITY"}) {
    ChooseTag(name);
    const test::ExpectedTag tag = ExpectedTag("FOXCUST.CDX", name);
    Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
      EXPECT_EQ(dialog->descending(), tag.descend) << name;
      std::vector<long> order;
      for (const auto& key : tag.keys) order.push_back(key.recno);
      ExpectOrder(grid, table, order);
      for (int r : {59, 0, 31, 30, 1}) EXPECT_EQ(grid->order().RecordAt(r), order[static_cast<size_t>(r)]) << r;
      Snap(dialog, QStringLiteral("cdx-%1").arg(QLatin1String(name)));
    });
  }
}

TEST_F(BrowseTest, KeysMoveTheRowWithTheView) {
  Open("CUST.DBF", {"CUST.DBT"});
  Browse([&](CBrowDlg*, CBrowBox* grid) {
    const int page = grid->rows_per_page();
    ASSERT_GT(page, 1);
    ASSERT_LT(page, 60);
    EXPECT_EQ(grid->selected_row(), 0);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->selected_row(), 1);
    EXPECT_EQ(list_.current_record, 2);
    QTest::keyClick(grid, Qt::Key_Up);
    QTest::keyClick(grid, Qt::Key_Up);  // the first row stays
    EXPECT_EQ(grid->selected_row(), 0);
    EXPECT_EQ(list_.current_record, 1);
    // Page Down moves the row and the view a page; End and Home go to the ends.
    QTest::keyClick(grid, Qt::Key_PageDown);
    EXPECT_EQ(grid->selected_row(), page);
    EXPECT_EQ(grid->top_row(), page);
    EXPECT_EQ(list_.current_record, page + 1);
    QTest::keyClick(grid, Qt::Key_End);
    EXPECT_EQ(grid->selected_row(), 59);
    EXPECT_EQ(grid->top_row(), grid->vertical_maximum());
    EXPECT_EQ(grid->verticalScrollBar()->value(), grid->vertical_maximum());
    EXPECT_EQ(list_.current_record, 60);
    QTest::keyClick(grid, Qt::Key_Down);  // the last row stays
    EXPECT_EQ(grid->selected_row(), 59);
    QTest::keyClick(grid, Qt::Key_Home);
    EXPECT_EQ(grid->top_row(), 0);
    EXPECT_EQ(grid->selected_row(), 0);
    EXPECT_EQ(list_.current_record, 1);
    // Right and Left scroll eight columns.
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(grid->horizontal_position(), std::min(8, grid->horizontal_maximum()));
    QTest::keyClick(grid, Qt::Key_Left);
    EXPECT_EQ(grid->horizontal_position(), 0);
    // Down past the page scrolls one line.
    for (int i = 0; i < page; ++i) QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->selected_row(), page);
    EXPECT_EQ(grid->top_row(), 1);
  });
}

TEST_F(BrowseTest, AfterAButtonClickTheFirstArrowMovesTheRow) {
  Open("CUST.DBF", {"CUST.DBT"});
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    auto* toggle = app::FindControl<QPushButton>(dialog, CBrowDlg::IDC_DELETE_RECALL);
    QTest::mouseClick(toggle, Qt::LeftButton);  // marks record 1
    QTest::mouseClick(toggle, Qt::LeftButton);  // and recalls it
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Down);
    EXPECT_EQ(grid->selected_row(), 1);
    // Even with the focus on a button the arrows move the row.
    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Down);
    EXPECT_EQ(grid->selected_row(), 2);
    EXPECT_TRUE(grid->hasFocus());
  });
}

TEST_F(BrowseTest, TheWindowGrowsTheGridAndRemembersItsSize) {
  Open("CUST.DBF", {"CUST.DBT"});
  QSize grown;
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    const QSize least = dialog->minimumSize();
    EXPECT_EQ(dialog->size(), least);
    const int page = grid->rows_per_page();
    const QRect ok = app::FindControl<QPushButton>(dialog, CBrowDlg::IDC_OK)->geometry();
    const QRect toggle = app::FindControl<QPushButton>(dialog, CBrowDlg::IDC_DELETE_RECALL)->geometry();
    const QSize grid_size = grid->size();
    dialog->resize(least + QSize(300, 200));
    ProcessEvents();
    // The grid takes the extra room; OK keeps to the right, the bottom row to the bottom.
    EXPECT_EQ(grid->size(), grid_size + QSize(300, 200));
    EXPECT_EQ(app::FindControl<QPushButton>(dialog, CBrowDlg::IDC_OK)->geometry(), ok.translated(300, 0));
    EXPECT_EQ(app::FindControl<QPushButton>(dialog, CBrowDlg::IDC_DELETE_RECALL)->geometry(),
              toggle.translated(0, 200));
    EXPECT_GT(grid->rows_per_page(), page);
    EXPECT_EQ(grid->vertical_maximum(), std::max(0, 60 - grid->rows_per_page()));
    // Smaller than the template it does not go.
    grown = ExpectMinimumThenGrow(dialog, QSize(120, 80));
  });
  // The next Browse comes back at that size.
  Browse([&](CBrowDlg* dialog, CBrowBox*) { EXPECT_EQ(dialog->size(), grown); });
}

TEST_F(BrowseTest, DraggingAHeaderBorderSetsAColumnsWidthAndItIsRemembered) {
  Open("CUST.DBF", {"CUST.DBT"});
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    ASSERT_EQ(grid->column_widths()[0], 21);
    const int cw = grid->char_width();
    QHeaderView* header = grid->horizontalHeader();
    QWidget* strip = header->viewport();
    const int y = header->height() / 2;
    const int start = header->sectionViewportPosition(1);
    const int border = start + header->sectionSize(1) - 1;
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(border, y));
    const QPointF to(start + 8 * cw, y);
    QMouseEvent move(QEvent::MouseMove, to, strip->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, to.toPoint());
    EXPECT_EQ(grid->column_widths()[0], 8);
    EXPECT_EQ(grid->column_widths()[1], 16);
    // The next column starts where the narrowed one ends.
    EXPECT_EQ(header->sectionViewportPosition(2), start + grid->columnWidth(1));
    Snap(dialog, QStringLiteral("narrow-name"));
  });
  Browse([&](CBrowDlg*, CBrowBox* grid) { EXPECT_EQ(grid->column_widths()[0], 8); });
}

TEST_F(BrowseTest, ADamagedMemoIsReportedOnceAfterThePaintAndItsCellStaysEmpty) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  const test::ExpectedTable table = Expected("CUST.DBF");
  list_.ClearSelection();
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(table.header_length + table.record_length - 10);  // record 1's NOTES: a block far past the file
    file.write("   9999999");
  }
  list_.SelectWorkArea(list_.areas().front().get());
  ASSERT_TRUE(list_.ReopenCurrent());
  prompts_.Clear();
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    // A memo is read when its cell is shown.
    ProcessEvents();
    EXPECT_TRUE(prompts_.boxes().empty());
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    for (int i = 0; i < 3; ++i) {
      grid->viewport()->repaint();
      ProcessEvents();
    }
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    Snap(dialog, QStringLiteral("damaged-memo"));
    prompts_.Clear();
    // The row still shows its other fields, the memo cell is empty.
    EXPECT_TRUE(Cell(grid, 0, 1).startsWith("Thomas "));
    EXPECT_TRUE(Cell(grid, 0, grid->model()->columnCount() - 1).trimmed().isEmpty());
  });
}

TEST_F(BrowseTest, MaximisedTheGridFillsTheScreen) {
  Open("CUST.DBF", {"CUST.DBT"});
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    dialog->showMaximized();
    ProcessEvents();
    EXPECT_GT(grid->width(), dialog->minimumWidth() / 2);
    EXPECT_GE(grid->rows_per_page(), 17);
    Snap(dialog, QStringLiteral("maximised"));
    dialog->showNormal();
    ProcessEvents();
  });
}

TEST_F(BrowseTest, ClicksMoveAndRemoveTheHighlight) {
  Open("CUST.DBF", {"CUST.DBT"});
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    const int y = grid->line_height() * 3 + 2;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, y));
    EXPECT_EQ(grid->selected_row(), 3);
    EXPECT_EQ(list_.current_record, 4);
    Snap(dialog, QStringLiteral("row-3"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, y));
    EXPECT_EQ(grid->selected_row(), -1);
  });
}

TEST_F(BrowseTest, DeleteKeyAndButtonChangeOnlyTheDeletionByte) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  const test::ExpectedTable table = Expected("CUST.DBF");
  const QByteArray original = ReadAll(path);
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    auto* deleted = dialog->deleted_label();
    auto* toggle = app::FindControl<QPushButton>(dialog, CBrowDlg::IDC_DELETE_RECALL);
    EXPECT_FALSE(deleted->isVisible());
    // Row 6 is record 7, which is deleted.
    for (int i = 0; i < 6; ++i) QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(list_.current_record, 7);
    EXPECT_TRUE(deleted->isVisible());
    Snap(dialog, QStringLiteral("deleted-shown"));
    // Back to row 2 (record 3): Delete marks it, and only its first byte changes.
    for (int i = 0; i < 4; ++i) QTest::keyClick(grid, Qt::Key_Up);
    ASSERT_EQ(list_.current_record, 3);
    EXPECT_FALSE(deleted->isVisible());
    const long long mark = table.header_length + 2LL * table.record_length;
    QTest::keyClick(grid, Qt::Key_Delete);
    QByteArray want = original;
    want[mark] = '*';
    EXPECT_EQ(ReadAll(path), want);
    EXPECT_TRUE(deleted->isVisible());
    // The button repaints the grid (the row's mark changes) and leaves the
    // highlight on the row.
    ProcessEvents();
    {
      PaintCounter paints(grid->viewport());
      QTest::mouseClick(toggle, Qt::LeftButton);
      ProcessEvents();
      EXPECT_GE(paints.count(), 1);
    }
    EXPECT_EQ(list_.current_record, 3);
    EXPECT_EQ(ReadAll(path), original);
    EXPECT_FALSE(deleted->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(ReadAll(path), want);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(ReadAll(path), original);
  });
}

TEST_F(BrowseTest, ScrollBarsMoveTheRowsAndColumns) {
  Open("CUST.DBF", {"CUST.DBT"});
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    QScrollBar* v = grid->verticalScrollBar();
    v->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(grid->top_row(), grid->rows_per_page());
    v->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(grid->top_row(), grid->vertical_maximum());
    v->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(grid->top_row(), grid->vertical_maximum() - 1);
    v->setSliderPosition(10);  // dragging the thumb moves the rows with it
    EXPECT_EQ(grid->top_row(), 10);
    EXPECT_EQ(v->value(), 10);
    QScrollBar* h = grid->horizontalScrollBar();
    ASSERT_GT(grid->horizontal_maximum(), 1);
    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(grid->horizontal_position(), 1);
    // The horizontal thumb moves the columns while it is dragged.
    h->setSliderPosition(3 * grid->char_width());
    EXPECT_EQ(grid->horizontal_position(), 3);
    h->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(grid->horizontal_position(), grid->horizontal_maximum());
    // The view moved; the highlighted row did not.
    EXPECT_EQ(grid->selected_row(), 0);
    EXPECT_EQ(list_.current_record, 1);
    Snap(dialog, QStringLiteral("scrolled"));
  });
}

// What the add/edit form saw when a double-click ran it.
struct FormCall {
  int calls = 0;
  int32_t record = 0;
};
FormCall g_form_call;

TEST_F(BrowseTest, DoubleClickRunsTheEditFormOnThatRowsRecord) {
  Open("CUST.DBF", {"CUST.DBT"});
  OpenIndex("CUSTNAME.NTX", true);
  const test::ExpectedTag tag = ExpectedTag("CUSTNAME.NTX", "CUSTNAME");
  g_form_call = {};
  app::SetBrowseEditForm([](QWidget*, CWorkAreaList* list, CFieldList*) {
    ++g_form_call.calls;
    g_form_call.record = list->current_record;
  });
  Browse([&](CBrowDlg*, CBrowBox* grid) {
    const int y = grid->line_height() * 4 + 2;
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, y));
    EXPECT_EQ(grid->selected_row(), 4);
    EXPECT_EQ(list_.current_record, tag.keys[4].recno);
    EXPECT_EQ(list_.index_position, 5);
  });
  app::SetBrowseEditForm(nullptr);
  EXPECT_EQ(g_form_call.calls, 1);
  EXPECT_EQ(g_form_call.record, tag.keys[4].recno);
}

TEST_F(BrowseTest, WithoutATableTheWindowClosesAtOnce) {
  CFieldList fields;
  CBrowDlg dialog(nullptr, &list_, &fields, 0);
  EXPECT_EQ(dialog.DoModal(), 1);  // the file dialog was cancelled
  EXPECT_EQ(prompts_.file_dialogs(), 1);
  EXPECT_FALSE(dialog.isVisible());
}

QString WriteCountTable(const QString& path, int count);

TEST_F(BrowseTest, TheStatusLineTellsTheCurrentRecord) {
  Open("CUST.DBF", {"CUST.DBT"});
  OpenIndex("CUSTNAME.NTX", true);
  const test::ExpectedTag tag = ExpectedTag("CUSTNAME.NTX", "CUSTNAME");
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    QLabel* status = dialog->status_label();
    EXPECT_EQ(status->text(), QStringLiteral("Record %1 of 60").arg(tag.keys[0].recno));
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(status->text(), QStringLiteral("Record %1 of 60").arg(tag.keys[1].recno));
    QTest::keyClick(grid, Qt::Key_End);
    EXPECT_EQ(status->text(), QStringLiteral("Record %1 of 60").arg(tag.keys[59].recno));
    // Without a highlighted row it counts the records.
    const int y = grid->rowViewportPosition(59) + 2;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, y));
    EXPECT_EQ(status->text(), QStringLiteral("60 Records"));
  });
}

TEST_F(BrowseTest, CtrlCCopiesTheSelectedRowsAsTabSeparatedText) {
  Open("CUST.DBF", {"CUST.DBT"});
  const test::ExpectedTable table = Expected("CUST.DBF");
  Browse([&](CBrowDlg*, CBrowBox* grid) {
    QApplication::clipboard()->clear();
    // Rows 2 to 4, chosen by the mouse.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, grid->rowViewportPosition(2) + 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(20, grid->rowViewportPosition(4) + 2));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i) {
      const QStringList cells = lines[i].split(QLatin1Char('\t'));
      // Every field but the deletion mark, without its padding.
      ASSERT_EQ(cells.size(), 7) << lines[i].toStdString();
      EXPECT_EQ(cells[0], QString::fromStdString(table.records[static_cast<size_t>(2 + i)].values[0]).trimmed());
      EXPECT_EQ(cells[4], app::FromWindows1252(Cell(grid, 2 + i, 5)).trimmed());
      EXPECT_FALSE(cells[2].startsWith(QLatin1Char(' ')));
    }
  });
}

// The lines of `zephol-tool dump --csv --deleted` of a table: the heading,
// then a line per record (a memo may hold line breaks inside quotes).
std::vector<QByteArray> ToolDumpLines(const QString& path) {
  QProcess tool;
  tool.start(QStringLiteral(ZEPHOL_TOOL_PATH), {QStringLiteral("dump"), QStringLiteral("--csv"),
                                               QStringLiteral("--deleted"), path});
  EXPECT_TRUE(tool.waitForFinished(30000));
  EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const QByteArray dump = tool.readAllStandardOutput();
  std::vector<QByteArray> records;
  QByteArray line;
  bool quoted = false;
  for (qsizetype i = 0; i < dump.size(); ++i) {
    line += dump[i];
    if (dump[i] == '"') quoted = !quoted;
    if (!quoted && line.endsWith("\r\n")) records.push_back(line), line.clear();
  }
  return records;
}

TEST_F(BrowseTest, ExportWritesTheRowsShownInTheirOrderAsTheToolsCsvDump) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  OpenIndex("CUSTNAME.NTX", true);
  const test::ExpectedTag tag = ExpectedTag("CUSTNAME.NTX", "CUSTNAME");
  // The tool's dump, deleted records included, is in record order.
  const std::vector<QByteArray> records = ToolDumpLines(path);
  ASSERT_EQ(records.size(), 61u);
  QByteArray want = records[0];
  for (const auto& key : tag.keys) want += records[static_cast<size_t>(key.recno)];
  const QString csv = fixtures_.Path(QStringLiteral("SHOWN.CSV"));
  const QByteArray before = ReadAll(path);
  Browse([&](CBrowDlg* dialog, CBrowBox*) {
    prompts_.QueueFile(csv);
    dialog->export_action()->trigger();
  });
  EXPECT_TRUE(prompts_.boxes().empty());
  EXPECT_EQ(ReadAll(csv), want);
  EXPECT_EQ(ReadAll(path), before);
}

TEST_F(BrowseTest, TheModelReadsAWindowOfRowsAroundThoseAsked) {
  OpenPath(WriteCountTable(fixtures_.Path(QStringLiteral("MODEL.DBF")), 100000));
  app::CTableModel model(&list_, false);
  EXPECT_EQ(model.rowCount(), 100000);
  EXPECT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("NO"));
  struct Case {
    int row;
    int first;  // the window's first row after the read
  };
  for (const Case c : {Case{99999, 100000 - app::kRowWindow}, Case{0, 0}, Case{50000, 50000 - app::kRowWindow / 2},
                       Case{50100, 50000 - app::kRowWindow / 2}, Case{200, 200 - app::kRowWindow / 2}}) {
    EXPECT_EQ(model.CellBytes(c.row, 1), QByteArray::number(c.row + 1).rightJustified(7, ' ')) << c.row;
    EXPECT_EQ(model.RecordAt(c.row), c.row + 1) << c.row;
    EXPECT_EQ(model.window_first(), c.first) << c.row;
    EXPECT_EQ(model.window_size(), app::kRowWindow) << c.row;
    EXPECT_EQ(model.headerData(c.row, Qt::Vertical).toString(), QString::number(c.row + 1));
  }
  EXPECT_TRUE(model.CellBytes(100000, 1).isEmpty());
  EXPECT_EQ(model.RecordAt(-1), -1);
}

TEST_F(BrowseTest, ACellEditIsCheckedWrittenUnderTheLockKeyedAndUndone) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  OpenIndex("CUSTNAME.NTX", true);
  const test::ExpectedTable table = Expected("CUST.DBF");
  const QByteArray original = ReadAll(path);
  CFieldList fields;
  app::OpenDatabase(nullptr, false, list_, fields);
  app::BrowseCellEdit edit(list_, fields);
  const qsizetype mark = table.header_length + 2LL * table.record_length;  // record 3
  // A number the field cannot hold is refused and nothing is written.
  ASSERT_TRUE(edit.Begin(3, 2).ok());
  EXPECT_EQ(edit.Save("12345").status, app::WriteStatus::refused);
  edit.Cancel();
  EXPECT_EQ(ReadAll(path), original);
  // While the cell is edited the record is locked.
  ASSERT_TRUE(edit.Begin(3, 0).ok());
  EXPECT_EQ(edit.text().trimmed(), Bytes(table.records[2].values[0]).trimmed());
  ASSERT_TRUE(edit.Save("Aaronson").ok());
  QByteArray want = original;
  want.replace(mark + 1, 8, "Aaronson");
  for (int i = 8; i < 20; ++i) want[mark + 1 + i] = ' ';
  const QByteArray written = ReadAll(path);
  // Only record 3's name changed (the header's date of last update aside).
  EXPECT_EQ(written.mid(mark, table.record_length), want.mid(mark, table.record_length));
  EXPECT_EQ(written.mid(table.header_length), want.mid(table.header_length));
  // Its key moved it in the name order: after every name below it.
  int below = 0;
  for (size_t i = 0; i < table.records.size(); ++i) {
    const QByteArray name = Bytes(table.records[i].values[0]).leftJustified(20, ' ');
    if (i != 2 && name < QByteArray("Aaronson").leftJustified(20, ' ')) ++below;
  }
  app::CTableModel rows(&list_, false);
  EXPECT_EQ(rows.RecordAt(below), 3);
  EXPECT_EQ(rows.CellBytes(below, 1).trimmed(), QByteArray("Aaronson"));
  // Undo writes the record back, and its key.
  ASSERT_TRUE(edit.can_undo());
  ASSERT_TRUE(edit.Undo().ok());
  EXPECT_FALSE(edit.can_undo());
  EXPECT_EQ(ReadAll(path).mid(table.header_length), original.mid(table.header_length));
  rows.Reload();
  const test::ExpectedTag tag = ExpectedTag("CUSTNAME.NTX", "CUSTNAME");
  // (Records of the same name may have changed places.)
  for (int r = 0; r < 60; ++r) {
    const size_t recno = static_cast<size_t>(tag.keys[static_cast<size_t>(r)].recno);
    EXPECT_EQ(rows.CellBytes(r, 1).trimmed(), Bytes(table.records[recno - 1].values[0]).trimmed()) << r;
  }
  // A memo is edited in the form, not in the grid.
  EXPECT_FALSE(edit.Begin(3, 6).ok());
  // A deleted record (7) is recalled before it is edited.
  EXPECT_EQ(edit.Begin(7, 0).status, app::WriteStatus::refused);
  EXPECT_FALSE(edit.editing());
}

TEST_F(BrowseTest, F2EditsTheCellEnterSavesEscapeDropsAndCtrlZUndoes) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  const test::ExpectedTable table = Expected("CUST.DBF");
  const QByteArray original = ReadAll(path);
  const qsizetype mark = table.header_length + 1LL * table.record_length;  // record 2
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    // Row 1, the CITY column.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      QPoint(grid->columnViewportPosition(2) + 4, grid->rowViewportPosition(1) + 2));
    ASSERT_EQ(grid->currentIndex().column(), 2);
    ASSERT_EQ(list_.current_record, 2);
    const qsizetype city = mark + 1 + 20;  // NAME is 20 bytes
    QTest::keyClick(grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("Oslo"));
    Snap(dialog, QStringLiteral("editing-a-cell"));
    QTest::keyClick(editor, Qt::Key_Escape);
    ProcessEvents();
    EXPECT_EQ(ReadAll(path), original);
    QTest::keyClick(grid, Qt::Key_F2);
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("Oslo"));
    QTest::keyClick(editor, Qt::Key_Return);
    ProcessEvents();
    const QByteArray saved = ReadAll(path);
    EXPECT_EQ(saved.mid(city, 15), QByteArray("Oslo           "));
    EXPECT_EQ(saved.mid(table.header_length, city - table.header_length),
              original.mid(table.header_length, city - table.header_length));
    EXPECT_EQ(Cell(grid, 1, 2).trimmed(), QByteArray("Oslo"));
    EXPECT_EQ(grid->selected_row(), 1);
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    ProcessEvents();
    EXPECT_EQ(ReadAll(path).mid(table.header_length), original.mid(table.header_length));
    EXPECT_EQ(Cell(grid, 1, 2).trimmed(), Bytes(table.records[1].values[1]).trimmed());
  });
}

// A table of `count` one-field records, written here.
QString WriteCountTable(const QString& path, int count) {
  QByteArray t(32, '\0');
  t[0] = 0x03;
  t[1] = 126; t[2] = 1; t[3] = 1;
  for (int i = 0; i < 4; ++i) t[4 + i] = static_cast<char>((static_cast<unsigned>(count) >> (8 * i)) & 0xFF);
  const int header = 32 + 32 + 1, record = 1 + 7;
  t[8] = header; t[10] = record;
  QByteArray field(32, '\0');
  field.replace(0, 2, "NO");
  field[11] = 'N'; field[16] = 7;
  t += field + '\r';
  QByteArray records;
  records.reserve(count * record);
  for (int i = 1; i <= count; ++i) records += ' ' + QByteArray::number(i).rightJustified(7, ' ');
  t += records + '\x1a';
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(t);
  return path;
}

TEST_F(BrowseTest, AnEmptyTableDrawsNoRows) {
  OpenPath(WriteCountTable(fixtures_.Path(QStringLiteral("EMPTY.DBF")), 0));
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    EXPECT_TRUE(Cell(grid, 0, 1).isEmpty());
    EXPECT_EQ(grid->model()->rowCount(), 0);
    for (auto key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_End, Qt::Key_PageDown, Qt::Key_Home}) {
      QTest::keyClick(grid, key);
      EXPECT_EQ(grid->selected_row(), -1) << key;
      EXPECT_EQ(grid->top_row(), 0) << key;
    }
    Snap(dialog, QStringLiteral("empty"));
  });
}

TEST_F(BrowseTest, MoreRowsThanSixteenBitsHold) {
  OpenPath(WriteCountTable(fixtures_.Path(QStringLiteral("MANY.DBF")), 40000));
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    QTest::keyClick(grid, Qt::Key_End);
    EXPECT_EQ(grid->top_row(), 40000 - grid->rows_per_page());
    EXPECT_EQ(Cell(grid, 39999, 1), QByteArray("  40000"));
    // Only a window of rows around those shown was read.
    EXPECT_LE(grid->table()->window_size(), app::kRowWindow);
    EXPECT_GT(grid->table()->window_first(), 39999 - app::kRowWindow);
    EXPECT_EQ(grid->verticalScrollBar()->maximum(), 40000 - grid->rows_per_page());
    EXPECT_EQ(grid->selected_row(), 39999);
    EXPECT_EQ(list_.current_record, 40000);
    Snap(dialog, QStringLiteral("end-of-40000"));
  });
}

// ---- Sort by a header, filter row, find --------------------------------------------

TEST(ColumnSortTest, AKeyOrdersByAFieldWhenItIsThatFieldAlone) {
  struct Case {
    const char* key;
    bool is_name;
  };
  for (const Case c : {Case{"NAME", true}, Case{"name", true}, Case{" NAME ", true}, Case{"CUST->NAME", true},
                       Case{"UPPER(NAME)", false}, Case{"NAME+CITY", false}, Case{"NAMES", false},
                       Case{"", false}}) {
    EXPECT_EQ(app::KeyIsField(c.key, "NAME"), c.is_name) << c.key;
  }
}

TEST(TableFilterTest, ConditionsBecomeOneExpressionOrARefusal) {
  app::TableLayout cust;
  for (const auto& [name, type] : std::vector<std::pair<const char*, char>>{
           {"NAME", 'C'}, {"CITY", 'C'}, {"AGE", 'N'}, {"AMOUNT", 'N'}, {"DUE", 'D'}, {"PAID", 'L'}, {"NOTES", 'M'}}) {
    app::FieldLayout f;
    f.name = name;
    f.type = type;
    cust.fields.push_back(f);
  }
  struct Case {
    int field;
    const char* typed;
    const char* expression;  // empty: refused
  };
  const Case cases[] = {
      {0, "Smith", "(NAME = \"Smith\")"},
      {0, "= Smith", "(NAME = \"Smith\")"},
      {0, "<> Smith", "(NAME <> \"Smith\")"},
      {0, "= O\"Neil", "(NAME = 'O\"Neil')"},
      {0, "= a\"b'c", "(NAME = [a\"b'c])"},
      {0, "= a\"b'c]", ""},
      {0, "< Smith", ""},
      {2, ">= 40", "(AGE >= 40)"},
      {2, "<=-1.5", "(AGE <= -1.5)"},
      {2, "> forty", ""},
      {4, "< 03/01/2024", "(DTOS(DUE) < \"20240301\")"},
      {4, "= 03/01/24", "(DTOS(DUE) = \"20240301\")"},
      {4, "= 2024-03-01", ""},
      {5, "TRUE", "(PAID)"},
      {5, "= false", "(.NOT. PAID)"},
      {5, "yes", ""},
      {5, "<> TRUE", ""},
      {6, "= x", ""},
  };
  for (const Case& c : cases) {
    const app::FilterExpression e = app::BuildFilterExpression(cust, {{c.field, QString::fromUtf8(c.typed)}}, 2026);
    EXPECT_EQ(e.text, QByteArray(c.expression)) << c.typed;
    EXPECT_EQ(e.problem.isEmpty(), *c.expression != '\0') << c.typed;
    if (!e.problem.isEmpty()) {
      EXPECT_EQ(e.field, c.field) << c.typed;
    }
  }
  EXPECT_EQ(app::BuildFilterExpression(cust, {{4, "= 3/1/24"}}, 2026).problem, app::kDateForm);
  EXPECT_EQ(app::BuildFilterExpression(cust, {{5, "yes"}}, 2026).problem, app::kLogicalForm);
  // Conditions join with .AND.; empty ones do not count.
  EXPECT_EQ(app::BuildFilterExpression(cust, {{2, "> 30"}, {1, "  "}, {0, "<> B"}}, 2026).text,
            QByteArray("(AGE > 30) .AND. (NAME <> \"B\")"));
  EXPECT_TRUE(app::BuildFilterExpression(cust, {}, 2026).text.isEmpty());
  // Typed text is sought in the table's code page; what it cannot hold is refused by name.
  const app::TableCodepage cyrillic(1251);
  EXPECT_EQ(app::BuildFilterExpression(cust, {{0, QString::fromUtf8("= Жук")}}, 2026, cyrillic).text,
            QByteArray("(NAME = \"\xC6\xF3\xEA\")"));
  const app::FilterExpression refused =
      app::BuildFilterExpression(cust, {{0, QString::fromUtf8("= Ω")}}, 2026, cyrillic);
  EXPECT_TRUE(refused.text.isEmpty());
  EXPECT_TRUE(refused.problem.contains(QStringLiteral("Windows-1251"))) << refused.problem.toStdString();
}

// The rows of `table` the grid shows, by record number.
std::vector<long> ShownRecords(const app::CTableModel& model) {
  std::vector<long> rows;
  for (int r = 0; r < model.rowCount(); ++r) rows.push_back(model.RecordAt(r));
  return rows;
}

TEST_F(BrowseTest, AFilterOnAMillionRecordsShowsThePassingRowsAndReadsOnlyThem) {
  OpenPath(WriteCountTable(fixtures_.Path(QStringLiteral("MILLION.DBF")), 1000000));
  app::CTableModel model(&list_, false);
  const app::FilterExpression filter = app::BuildFilterExpression(list_.layout, {{0, ">= 999001"}}, 2026);
  ASSERT_TRUE(filter.problem.isEmpty());
  long calls = 0, last = 0;
  app::FilterRows rows = app::FilterRecords(list_, model.order(), filter.text, [&](long done, long total) {
    ++calls;
    last = done;
    EXPECT_EQ(total, 1000000);
    return true;
  });
  ASSERT_EQ(rows.outcome, app::ScanOutcome::done);
  EXPECT_GT(calls, 1);
  EXPECT_EQ(last, 1000000);
  ASSERT_EQ(rows.records.size(), 1000u);
  model.ShowRecords(std::move(rows.records));
  ASSERT_TRUE(model.filtered());
  EXPECT_EQ(model.rowCount(), 1000);
  // Row r is the r-th record that passed; the window holds rows that pass.
  for (int r : {999, 0, 500}) {
    EXPECT_EQ(model.RecordAt(r), 999001 + r) << r;
    EXPECT_EQ(model.CellBytes(r, 1).trimmed(), QByteArray::number(999001 + r)) << r;
    EXPECT_EQ(model.headerData(r, Qt::Vertical).toString(), QString::number(999001 + r));
    EXPECT_LE(model.window_size(), app::kRowWindow);
  }
  EXPECT_EQ(model.RecordAt(1000), -1);
  EXPECT_TRUE(model.CellBytes(1000, 1).isEmpty());
  // A scan told to stop leaves nothing to show.
  const app::FilterRows stopped =
      app::FilterRecords(list_, model.order(), filter.text, [](long, long) { return false; });
  EXPECT_EQ(stopped.outcome, app::ScanOutcome::stopped);
  model.ShowEveryRow();
  EXPECT_EQ(model.rowCount(), 1000000);
  EXPECT_EQ(model.RecordAt(999999), 1000000);
}

TEST_F(BrowseTest, AFilterKeepsTheOrderOfTheControllingTag) {
  Open("CUST.DBF", {"CUST.DBT"});
  OpenIndex("CUSTNAME.NTX", true);
  const test::ExpectedTable table = Expected("CUST.DBF");
  const test::ExpectedTag tag = ExpectedTag("CUSTNAME.NTX", "CUSTNAME");
  app::CTableModel model(&list_, false);
  const app::FilterExpression filter =
      app::BuildFilterExpression(list_.layout, {{2, ">= 40"}, {5, "= TRUE"}}, 2026);
  app::FilterRows rows = app::FilterRecords(list_, model.order(), filter.text, {});
  ASSERT_EQ(rows.outcome, app::ScanOutcome::done) << rows.message.toStdString();
  std::vector<long> want;
  for (const auto& key : tag.keys) {
    const auto& record = table.records[static_cast<size_t>(key.recno - 1)];
    if (std::stoi(record.values[2]) >= 40 && (record.values[5] == "T" || record.values[5] == "Y"))
      want.push_back(key.recno);
  }
  ASSERT_FALSE(want.empty());
  ASSERT_LT(want.size(), 60u);
  model.ShowRecords(std::move(rows.records));
  EXPECT_EQ(ShownRecords(model), want);
  // Text matches every value that begins with it; <> every other.
  for (const char* typed : {"Smith", "<> Smith"}) {
    const bool equal = typed[0] != '<';
    rows = app::FilterRecords(list_, model.order(),
                              app::BuildFilterExpression(list_.layout, {{0, typed}}, 2026).text, {});
    want.clear();
    for (const auto& key : tag.keys) {
      if (Bytes(table.records[static_cast<size_t>(key.recno - 1)].values[0]).startsWith("Smith") == equal)
        want.push_back(key.recno);
    }
    EXPECT_GE(want.size(), equal ? 2u : 40u) << typed;
    EXPECT_EQ(rows.records, want) << typed;
  }
}

TEST_F(BrowseTest, FindSeeksThroughTheIndexOfItsColumnAndScansOtherwise) {
  Open("CUST.DBF", {"CUST.DBT"});
  OpenIndex("CUSTNAME.NTX", true);
  const test::ExpectedTable table = Expected("CUST.DBF");
  const test::ExpectedTag tag = ExpectedTag("CUSTNAME.NTX", "CUSTNAME");
  app::CTableModel model(&list_, false);
  app::BrowseFind find(list_, model);
  EXPECT_TRUE(find.Seekable(0));
  EXPECT_FALSE(find.Seekable(1));
  // The first key with the name's first letters, then the rows after it.
  const size_t k = 17;
  const QByteArray name = Bytes(table.records[static_cast<size_t>(tag.keys[k].recno - 1)].values[0]).left(3);
  size_t first = 0;
  while (!Bytes(table.records[static_cast<size_t>(tag.keys[first].recno - 1)].values[0]).startsWith(name)) ++first;
  app::FindResult found = find.Find(0, QString::fromLatin1(name), 0, {});
  EXPECT_TRUE(found.sought);
  EXPECT_EQ(found.row, static_cast<int>(first));
  EXPECT_EQ(model.RecordAt(found.row), tag.keys[first].recno);
  found = find.Find(0, QString::fromLatin1(name), found.row + 1, {});
  const bool another = Bytes(table.records[static_cast<size_t>(tag.keys[first + 1].recno - 1)].values[0]).startsWith(name);
  EXPECT_EQ(found.row, another ? static_cast<int>(first) + 1 : -1);
  EXPECT_EQ(find.Find(0, QStringLiteral("Zzzzz"), 0, {}).row, -1);
  // CITY is read row by row, in the order shown.
  size_t k_city = 40;
  while (Bytes(table.records[static_cast<size_t>(tag.keys[k_city].recno - 1)].values[1]).trimmed().isEmpty()) ++k_city;
  const QByteArray city = Bytes(table.records[static_cast<size_t>(tag.keys[k_city].recno - 1)].values[1]).trimmed();
  int want = 0;
  while (!Bytes(table.records[static_cast<size_t>(tag.keys[static_cast<size_t>(want)].recno - 1)].values[1])
              .startsWith(city))
    ++want;
  found = find.Find(1, QString::fromLatin1(city), 0, {});
  EXPECT_FALSE(found.sought);
  EXPECT_EQ(found.row, want);
  // A number, a date and a logical value match by value.
  const auto& record = table.records[static_cast<size_t>(tag.keys[want].recno - 1)];
  EXPECT_TRUE(app::CellHolds(list_.layout.fields[2], model.CellBytes(want, 3), Bytes(record.values[2]).trimmed()));
  EXPECT_TRUE(app::CellHolds(list_.layout.fields[4], model.CellBytes(want, 5), model.CellBytes(want, 5)));
  EXPECT_TRUE(app::CellHolds(list_.layout.fields[5], "T", "y"));
  EXPECT_FALSE(app::CellHolds(list_.layout.fields[5], "F", "T"));
  EXPECT_TRUE(app::CellHolds(list_.layout.fields[2], " 42", "42.0"));
  EXPECT_FALSE(find.Find(6, QStringLiteral("x"), 0, {}).message.isEmpty());
}

TEST_F(BrowseTest, FindScansAMillionRowsWithProgressAndStops) {
  OpenPath(WriteCountTable(fixtures_.Path(QStringLiteral("MILLION.DBF")), 1000000));
  app::CTableModel model(&list_, false);
  app::BrowseFind find(list_, model);
  long calls = 0;
  const app::FindResult found = find.Find(0, QStringLiteral("600000"), 0, [&](long, long total) {
    EXPECT_EQ(total, 1000000);
    ++calls;
    return true;
  });
  EXPECT_EQ(found.row, 599999);
  EXPECT_GT(calls, 10);
  EXPECT_EQ(model.RecordAt(found.row), 600000);
  const app::FindResult stopped = find.Find(0, QStringLiteral("900000"), 0, [](long, long) { return false; });
  EXPECT_EQ(stopped.outcome, app::ScanOutcome::stopped);
  EXPECT_EQ(stopped.row, -1);
}

TEST_F(BrowseTest, SortThroughAnOpenIndexMakesItTheControllingOrder) {
  Open("CUST.DBF", {"CUST.DBT"});
  OpenIndex("CUSTNAME.NTX", true);
  OpenIndex("CUSTUCIT.NTX", true);  // unique: leaves records out, so it orders nothing here
  OpenIndex("CUSTAMT.NTX", true);
  const app::FieldTag amount = app::FindFieldTag(list_, 3);
  ASSERT_TRUE(amount.found());
  EXPECT_EQ(amount.entry, 2);
  EXPECT_FALSE(app::FindFieldTag(list_, 1).found());
  EXPECT_EQ(app::FindFieldTag(list_, 0).entry, 0);
  ASSERT_TRUE(app::OrderByTag(list_, amount));
  EXPECT_EQ(QFileInfo(list_.indexes->front().file.path).fileName(), QStringLiteral("CUSTAMT.NTX"));
  EXPECT_EQ(QFileInfo((*list_.indexes)[1].file.path).fileName(), QStringLiteral("CUSTNAME.NTX"));
  app::CTableModel model(&list_, false);
  std::vector<long> want;
  for (const auto& key : ExpectedTag("CUSTAMT.NTX", "CUSTAMT").keys) want.push_back(key.recno);
  EXPECT_EQ(ShownRecords(model), want);
}

TEST_F(BrowseTest, ClickingAHeaderOrdersTheRowsByThatColumnsIndex) {
  Open("CUST.DBF", {"CUST.DBT"});
  OpenIndex("CUSTNAME.NTX", true);
  OpenIndex("CUSTAMT.NTX", true);
  const test::ExpectedTable table = Expected("CUST.DBF");
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    QHeaderView* header = grid->horizontalHeader();
    const auto click = [&](int column) {
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(column) + 6, header->height() / 4));
      ProcessEvents();
    };
    click(4);  // AMOUNT
    EXPECT_TRUE(prompts_.boxes().empty());
    EXPECT_EQ(grid->sorted_column(), 4);
    EXPECT_EQ(header->sortIndicatorSection(), 4);
    std::vector<long> want;
    for (const auto& key : ExpectedTag("CUSTAMT.NTX", "CUSTAMT").keys) want.push_back(key.recno);
    ExpectOrder(grid, table, want);
    EXPECT_EQ(grid->selected_row(), 0);
    EXPECT_EQ(list_.current_record, want.front());
    // F4 orders by the current column: NAME again.
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QTest::keyClick(grid, Qt::Key_F4);
    want.clear();
    for (const auto& key : ExpectedTag("CUSTNAME.NTX", "CUSTNAME").keys) want.push_back(key.recno);
    ExpectOrder(grid, table, want);
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    Snap(dialog, QStringLiteral("sorted-by-header"));
    // A memo orders nothing.
    click(7);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].text, app::kMemoSort);
  });
}

TEST_F(BrowseTest, WithoutAnIndexASortBuildsATemporaryOneRemovedWhenTheTableCloses) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  const test::ExpectedTable table = Expected("CUST.DBF");
  const QByteArray before = ReadAll(path);
  QString temporary;
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    // Cancel leaves the order as it was.
    prompts_.QueueAnswer(app::IDCANCEL);
    grid->SortByColumn(2);
    EXPECT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_FALSE(grid->order().indexed());
    EXPECT_EQ(grid->table()->RecordAt(0), 1);
    prompts_.QueueAnswer(app::IDYES);
    grid->SortByColumn(2);  // CITY
    ASSERT_EQ(prompts_.boxes().size(), 2u);
    EXPECT_EQ(prompts_.boxes()[1].caption, QStringLiteral("Sort"));
    ASSERT_TRUE(grid->order().indexed());
    temporary = list_.indexes->front().file.path;
    EXPECT_EQ(QFileInfo(temporary).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo::exists(temporary));
    // Every record once, in the order of the cities.
    std::vector<long> shown = ShownRecords(*grid->table());
    ASSERT_EQ(shown.size(), 60u);
    for (size_t r = 1; r < shown.size(); ++r) {
      EXPECT_LE(table.records[static_cast<size_t>(shown[r - 1] - 1)].values[1],
                table.records[static_cast<size_t>(shown[r] - 1)].values[1]) << r;
    }
    std::sort(shown.begin(), shown.end());
    for (long r = 0; r < 60; ++r) EXPECT_EQ(shown[static_cast<size_t>(r)], r + 1);
    Snap(dialog, QStringLiteral("sorted-by-temporary-index"));
  });
  EXPECT_EQ(ReadAll(path), before);
  ASSERT_FALSE(temporary.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(temporary));  // open with the table
  list_.CloseAll();
  EXPECT_FALSE(QFileInfo::exists(temporary));
}

TEST_F(BrowseTest, TheFilterRowLimitsTheRowsAndTheExportIsTheToolsDumpOfThem) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  const test::ExpectedTable table = Expected("CUST.DBF");
  const std::vector<QByteArray> records = ToolDumpLines(path);
  ASSERT_EQ(records.size(), 61u);
  QByteArray want = records[0];
  int passing = 0;
  for (size_t i = 0; i < table.records.size(); ++i) {
    if (std::stoi(table.records[i].values[2]) >= 40) want += records[i + 1], ++passing;
  }
  ASSERT_GT(passing, 0);
  ASSERT_LT(passing, 60);
  const QString csv = fixtures_.Path(QStringLiteral("FILTERED.CSV"));
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    // Ctrl+Shift+F opens the row at the current column; Ctrl+Right moves to AGE first.
    QTest::keyClick(grid, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex().column(), 3);
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(grid->filter_header()->filter_shown());
    QLineEdit* age = grid->filter_header()->editor(3);
    ASSERT_NE(age, nullptr);
    EXPECT_TRUE(age->hasFocus());
    EXPECT_GT(age->geometry().top(), 0);
    EXPECT_EQ(age->width(), grid->columnWidth(3));
    EXPECT_EQ(age->accessibleName(), QStringLiteral("Filter AGE"));
    QTest::keyClicks(age, QStringLiteral(">= 40"));
    QTest::keyClick(age, Qt::Key_Return);
    ProcessEvents();
    EXPECT_TRUE(prompts_.boxes().empty());
    EXPECT_EQ(grid->model()->rowCount(), passing);
    EXPECT_EQ(dialog->status_label()->text(),
              QStringLiteral("Record %1 of 60, %2 Shown").arg(grid->table()->RecordAt(0)).arg(passing));
    Snap(dialog, QStringLiteral("filter-row"));
    // Escape goes back to the rows, the window stays.
    QTest::keyClick(age, Qt::Key_Escape);
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_TRUE(dialog->isVisible());
    prompts_.QueueFile(csv);
    dialog->export_action()->trigger();
    // A condition the column cannot take is refused, the rows stay.
    age->setText(QStringLiteral("<> 40"));
    QTest::keyClick(age, Qt::Key_Return);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(grid->model()->rowCount(), passing);
    // Ctrl+Shift+F again shows every row.
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(grid->filter_header()->filter_shown());
    EXPECT_EQ(grid->model()->rowCount(), 60);
  });
  EXPECT_EQ(ReadAll(csv), want);
}

TEST_F(BrowseTest, CtrlFFindsAValueInTheCurrentColumnAndF3TheNext) {
  Open("CUST.DBF", {"CUST.DBT"});
  const test::ExpectedTable table = Expected("CUST.DBF");
  // The records of the city of record 5.
  const std::string city = table.records[4].values[1];
  std::vector<int> rows;
  for (size_t i = 0; i < table.records.size(); ++i) {
    if (table.records[i].values[1] == city) rows.push_back(static_cast<int>(i));
  }
  ASSERT_GE(rows.size(), 2u);
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    QTest::keyClick(grid, Qt::Key_Right, Qt::ControlModifier);  // CITY
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    QLineEdit* find = dialog->find_edit();
    ASSERT_TRUE(find->isVisible());
    EXPECT_TRUE(find->hasFocus());
    QTest::keyClicks(find, QString::fromStdString(city).trimmed());
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(grid->selected_row(), rows[0]);
    EXPECT_EQ(grid->currentIndex().column(), 2);
    EXPECT_EQ(list_.current_record, rows[0] + 1);
    Snap(dialog, QStringLiteral("find"));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F3);
    EXPECT_EQ(grid->selected_row(), rows[1]);
    // A value no row holds is told, the row stays.
    find->setText(QStringLiteral("Nowhere At All"));
    QTest::keyClick(find, Qt::Key_Return);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].caption, QStringLiteral("Find"));
    EXPECT_EQ(grid->selected_row(), rows[1]);
    QTest::keyClick(find, Qt::Key_Escape);
    EXPECT_FALSE(find->isVisible());
    EXPECT_TRUE(dialog->isVisible());
  });
}

TEST_F(BrowseTest, ScreenReadersGetTheCellTextAndTheColumnsName) {
  Open("CUST.DBF", {"CUST.DBT"});
  Browse([&](CBrowDlg*, CBrowBox* grid) {
    const QModelIndex cell = grid->model()->index(0, 2);
    EXPECT_EQ(grid->model()->data(cell, Qt::AccessibleTextRole), grid->model()->data(cell, Qt::DisplayRole));
    EXPECT_FALSE(grid->model()->data(cell, Qt::AccessibleTextRole).toString().isEmpty());
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal, Qt::AccessibleTextRole).toString(), QStringLiteral("CITY"));
  });
}

// Runs `action` on the index dialog once it is the modal window (the sort's
// question box comes and goes before it).
void OnIndexDialog(std::function<void(QDialog*)> action, int tries = 0) {
  QTimer::singleShot(10, [action = std::move(action), tries]() mutable {
    auto* dialog = qobject_cast<app::CIndexDialog*>(QApplication::activeModalWidget());
    if (dialog && dialog->isVisible()) return action(dialog);
    if (tries < 500) return OnIndexDialog(std::move(action), tries + 1);
    ADD_FAILURE() << "no index dialog appeared";
  });
}

TEST_F(BrowseTest, ASortCanAskTheIndexDialogForAnIndexOfTheColumn) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  const test::ExpectedTable table = Expected("CUST.DBF");
  const QString built = QFileInfo(path).absolutePath() + QStringLiteral("/CITY.NTX");
  Browse([&](CBrowDlg*, CBrowBox* grid) {
    prompts_.QueueAnswer(app::IDNO);
    bool asked = false;
    OnIndexDialog([&](QDialog* d) {
      asked = true;
      // The dialog opens with the column as key and its name as the file's.
      EXPECT_EQ(app::FindControl<QLineEdit>(d, app::CIndexDialog::IDC_KEY)->text(), QStringLiteral("CITY"));
      EXPECT_EQ(app::FindControl<QLineEdit>(d, app::CIndexDialog::IDC_FILE_NAME)->text(), QStringLiteral("CITY"));
      QTest::mouseClick(app::FindControl<QPushButton>(d, app::CIndexDialog::IDC_CREATE), Qt::LeftButton);
      QTest::mouseClick(app::FindControl<QPushButton>(d, app::CIndexDialog::IDC_DONE), Qt::LeftButton);
    });
    grid->SortByColumn(2);
    EXPECT_TRUE(asked);
    ASSERT_TRUE(grid->order().indexed());
    EXPECT_EQ(list_.indexes->front().file.path, built);
    EXPECT_FALSE(list_.indexes->front().file.temporary);
    const std::vector<long> shown = ShownRecords(*grid->table());
    ASSERT_EQ(shown.size(), 60u);
    for (size_t r = 1; r < shown.size(); ++r) {
      EXPECT_LE(table.records[static_cast<size_t>(shown[r - 1] - 1)].values[1],
                table.records[static_cast<size_t>(shown[r] - 1)].values[1]) << r;
    }
  });
  list_.CloseAll();
  EXPECT_TRUE(QFileInfo::exists(built));  // a permanent index stays
}

TEST_F(BrowseTest, EscapeStopsAFindScanOfAMillionRowsAndTheWindowStays) {
  OpenPath(WriteCountTable(fixtures_.Path(QStringLiteral("MILLION.DBF")), 1000000));
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    static CBrowDlg* shown = nullptr;
    static int steps = 0;
    shown = dialog;
    steps = 0;
    // At the first progress, the user presses Escape.
    app::CScanProgress::SetObserver([](app::CScanProgress*, int) {
      if (++steps == 1) QTest::keyClick(shown, Qt::Key_Escape);
    });
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(dialog->find_edit(), QStringLiteral("-1"));
    QTest::keyClick(dialog->find_edit(), Qt::Key_Return);
    app::CScanProgress::SetObserver(nullptr);
    EXPECT_GE(steps, 1);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(prompts_.boxes().empty());  // no "Not Found" for a scan stopped
    EXPECT_EQ(grid->selected_row(), 1);
    EXPECT_EQ(app::CScanProgress::running(), nullptr);
  });
}

// A FoxPro table with its production CDX in Windows-1251, a Cyrillic name
// written by zephol-tool: Ctrl+F finds the name typed in UTF-8 through the
// NAME tag, and the export of the filter row's rows is the tool's dump of them.
TEST_F(BrowseTest, InACp1251FoxProTableFindAndTheFilterExportAreTheToolsDump) {
  fixtures_.Copy("FOXCUST.FPT");
  fixtures_.Copy("FOXCUST.CDX");
  const QString path = fixtures_.Copy("FOXCUST.DBF");
  QByteArray bytes = ReadAll(path);
  bytes[29] = static_cast<char>(0xC9);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  const QString name = QStringLiteral("\u0414\u044d\u0432\u0438\u0441");  // Дэвис
  QProcess set;
  set.start(QStringLiteral(ZEPHOL_TOOL_PATH), {QStringLiteral("set"), path, QStringLiteral("5"), QStringLiteral("NAME=") + name});
  ASSERT_TRUE(set.waitForFinished(30000));
  ASSERT_EQ(set.exitCode(), 0) << set.readAllStandardError().toStdString();
  OpenPath(path);
  const test::ExpectedTable table = Expected("FOXCUST.DBF");
  const std::vector<QByteArray> records = ToolDumpLines(path);
  ASSERT_EQ(records.size(), 61u);
  ASSERT_TRUE(records[5].startsWith(name.toUtf8() + ","));
  QByteArray want = records[0];
  int passing = 0;
  for (size_t i = 0; i < table.records.size(); ++i) {
    if (std::stoi(table.records[i].values[2]) >= 40) want += records[i + 1], ++passing;
  }
  const QString csv = fixtures_.Path(QStringLiteral("FILTERED.CSV"));
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    dialog->find_edit()->setText(name);
    QTest::keyClick(dialog->find_edit(), Qt::Key_Return);
    EXPECT_TRUE(prompts_.boxes().empty());
    EXPECT_EQ(list_.current_record, 5);
    QTest::keyClick(dialog->find_edit(), Qt::Key_Escape);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QLineEdit* age = grid->filter_header()->editor(3);
    ASSERT_NE(age, nullptr);
    QTest::keyClicks(age, QStringLiteral(">= 40"));
    QTest::keyClick(age, Qt::Key_Return);
    ProcessEvents();
    EXPECT_TRUE(prompts_.boxes().empty());
    EXPECT_EQ(grid->model()->rowCount(), passing);
    prompts_.QueueFile(csv);
    dialog->export_action()->trigger();
  });
  EXPECT_EQ(ReadAll(csv), want);
}

TEST_F(BrowseTest, AFoxProTableSortsThroughItsProductionTagsOrATemporaryCompoundFile) {
  Open("FOXCUST.DBF", {"FOXCUST.FPT", "FOXCUST.CDX"});
  const test::ExpectedTable table = Expected("FOXCUST.DBF");
  ASSERT_TRUE(list_.indexes->empty());
  Browse([&](CBrowDlg*, CBrowBox* grid) {
    // AMOUNT is the production CDX's tag AMT, CITY its descending tag CITY.
    for (const auto& [column, name] : std::vector<std::pair<int, const char*>>{{4, "AMT"}, {2, "CITY"}}) {
      grid->SortByColumn(column);
      EXPECT_TRUE(prompts_.boxes().empty()) << name;
      std::vector<long> want;
      const test::ExpectedTag tag = ExpectedTag("FOXCUST.CDX", name);
      for (const auto& key : tag.keys) want.push_back(key.recno);
      EXPECT_EQ(ShownRecords(*grid->table()), want) << name;
      EXPECT_EQ(grid->table()->descending(), tag.descend) << name;
    }
    // AGE has no tag that holds every record: a CDX is built for it.
    prompts_.QueueAnswer(app::IDYES);
    grid->SortByColumn(3);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    ASSERT_FALSE(list_.indexes->front().is_clipper());
    EXPECT_TRUE(list_.indexes->front().file.temporary);
    const std::vector<long> shown = ShownRecords(*grid->table());
    ASSERT_EQ(shown.size(), 60u);
    for (size_t r = 1; r < shown.size(); ++r) {
      EXPECT_LE(std::stoi(table.records[static_cast<size_t>(shown[r - 1] - 1)].values[2]),
                std::stoi(table.records[static_cast<size_t>(shown[r] - 1)].values[2])) << r;
    }
  });
}

}  // namespace
}  // namespace zephol::apptest
