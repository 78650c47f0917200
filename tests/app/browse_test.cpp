// The browse window: rows in record order and in the order of a controlling
// NTX or CDX tag (descending included), the keys, the mouse, the DELETED
// indicator and Delete/Recall on disk.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include "app/data/record_layer.h"
#include "app/data/table_model.h"
#include "app/data/work_area.h"
#include "app/dialogs/brow_box.h"
#include "app/dialogs/brow_cell_edit.h"
#include "app/dialogs/brow_dlg.h"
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

TEST_F(BrowseTest, ExportWritesTheRowsShownInTheirOrderAsTheToolsCsvDump) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  OpenIndex("CUSTNAME.NTX", true);
  const test::ExpectedTag tag = ExpectedTag("CUSTNAME.NTX", "CUSTNAME");
  // The tool's dump, deleted records included, is in record order.
  QProcess tool;
  tool.start(QStringLiteral(ZEPHOL_TOOL_PATH), {QStringLiteral("dump"), QStringLiteral("--csv"),
                                               QStringLiteral("--deleted"), path});
  ASSERT_TRUE(tool.waitForFinished(30000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const QByteArray dump = tool.readAllStandardOutput();
  // Its lines by record (a memo may hold line breaks inside quotes).
  std::vector<QByteArray> records;
  {
    QByteArray line;
    bool quoted = false;
    for (qsizetype i = 0; i < dump.size(); ++i) {
      line += dump[i];
      if (dump[i] == '"') quoted = !quoted;
      if (!quoted && line.endsWith("\r\n")) records.push_back(line), line.clear();
    }
  }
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

}  // namespace
}  // namespace zephol::apptest
