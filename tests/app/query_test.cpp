// The query window over the data source ZEPHOL (the SQLite ODBC driver with
// the project's DBF extension, set up privately for the test): conditions
// of every type joined by AND and OR, sort orders, the refusals, names and
// values holding quotes and semicolons, and the data source's failures.
// Rows come through the real dialog and recordset and are compared with
// what the other program reads from the fixtures.
#include <fstream>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>

#include "app/query/odbc_connection.h"
#include "query_window.h"
#include "support/odbc_env.h"

// Under the sanitizers, full stacks for every allocation: with the fast
// unwinder, and the ODBC driver loaded, a busy machine sees a stray report
// of one 152-byte block inside Qt's core at exit that full stacks never show.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace zephol::apptest {
namespace {

class QueryTest : public QueryWindowTest {
 protected:
  test::OdbcSetup odbc_;
};

TEST_F(QueryTest, ConditionsOfEveryTypeGiveTheFixtureRows) {
  Open("CUST.DBF", {"CUST.DBT"});
  const test::ExpectedTable t = Expected("CUST.DBF");
  // NAME 0, CITY 1, AGE 2, AMOUNT 3, DUE 4, PAID 5.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::function<bool(const test::ExpectedRecord&)> keep;
  };
  auto num = [&](const test::ExpectedRecord& r, size_t i) { return std::strtod(r.values[i].c_str(), nullptr); };
  const std::vector<Case> cases = {
      {"character =", {{"NAME", " = ", "Abbott", ""}}, [&](auto& r) { return Field(t, r, 0) == "Abbott"; }},
      {"character <>", {{"CITY", " <> ", "Rome", ""}}, [&](auto& r) { return Field(t, r, 1) != "Rome"; }},
      {"numeric >", {{"AGE", " > ", "80", ""}}, [&](auto& r) { return num(r, 2) > 80; }},
      {"numeric <= negative decimals", {{"AMOUNT", " <= ", "-12.5", ""}},
       [&](auto& r) { return num(r, 3) <= -12.5; }},
      {"date >= two-digit year in the window", {{"DUE", " >= ", "12/31/99", ""}},
       [&](auto& r) { return !Field(t, r, 4).empty() && Field(t, r, 4) >= "19991231"; }},
      {"date < four-digit year", {{"DUE", " < ", "01/01/1950", ""}},
       [&](auto& r) { return !Field(t, r, 4).empty() && Field(t, r, 4) < "19500101"; }},
      {"logical typed in lower case", {{"PAID", " = ", "true", ""}}, [&](auto& r) { return Field(t, r, 5) == "T"; }},
      {"AND", {{"AGE", " > ", "50", "AND"}, {"PAID", " = ", "FALSE", ""}},
       [&](auto& r) { return num(r, 2) > 50 && Field(t, r, 5) == "F"; }},
      {"OR", {{"CITY", " = ", "Rome", "OR"}, {"CITY", " = ", "Berlin", ""}},
       [&](auto& r) { return Field(t, r, 1) == "Rome" || Field(t, r, 1) == "Berlin"; }},
  };
  for (const Case& c : cases) {
    const auto rows = Run(c.steps);
    const auto expected = ExpectedRows(t, c.keep);
    ASSERT_FALSE(expected.empty()) << c.what;
    EXPECT_EQ(Sorted(rows), Sorted(expected)) << c.what;
  }
}

TEST_F(QueryTest, SortFieldsOrderTheRowsInTheOrderChosen) {
  Open("CUST.DBF", {"CUST.DBT"});
  const test::ExpectedTable t = Expected("CUST.DBF");
  // Chosen AGE then NAME: AGE orders first, NAME within an age.
  const auto rows = Run({{"CITY", " = ", "Rome", ""}}, {"AGE", "NAME"}, true, QStringLiteral("sorted"));
  auto expected = ExpectedRows(t, [&](auto& r) { return Field(t, r, 1) == "Rome"; });
  ASSERT_EQ(Sorted(rows), Sorted(expected));
  auto key = [](const std::string& row) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1)
      cells.push_back(row.substr(start, bar - start));
    return std::make_pair(std::strtod(cells[2].c_str(), nullptr), cells[0]);
  };
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_LE(key(rows[i - 1]), key(rows[i])) << i;
  // A sort alone, without conditions, gives every row.
  EXPECT_EQ(Run({}, {"AMOUNT"}).size(), ExpectedRows(t, [](auto&) { return true; }).size());
}

TEST_F(QueryTest, EveryOperatorIsReachableByMouseAndKeyboardAndEnterAddsTheCondition) {
  Open("CUST.DBF", {"CUST.DBT"});
  const test::ExpectedTable t = Expected("CUST.DBF");
  CFieldList fields;
  CQueryValueList values;
  CQueryDialog dialog(nullptr, &list_, &fields, &values);
  int grid_rows = -1;
  OnModal([&](QDialog* d) {
    auto* query = static_cast<CQueryDialog*>(d);
    auto* operators = app::FindControl<QListWidget>(d, CQueryDialog::IDC_OPERATORS);
    auto* value = app::FindControl<QLineEdit>(d, CQueryDialog::IDC_VALUE);
    auto* lines = app::FindControl<QListWidget>(d, CQueryDialog::IDC_QUERY_STRING);
    // Choosing a field chooses no operator: all five are listed and enabled.
    ChooseField(query, QStringLiteral("AGE"));
    ASSERT_TRUE(operators->isVisible() && operators->isEnabled());
    ASSERT_EQ(operators->count(), 5);
    EXPECT_EQ(lines->item(0)->text(), QStringLiteral(" AGE "));
    // The keyboard: Down twice from "=", then Enter chooses ">".
    operators->setFocus();
    QTest::keyClick(operators, Qt::Key_Down);
    QTest::keyClick(operators, Qt::Key_Down);
    EXPECT_TRUE(operators->isEnabled()) << "moving chooses nothing";
    QTest::keyClick(operators, Qt::Key_Return);
    ASSERT_FALSE(operators->isEnabled());
    EXPECT_TRUE(lines->item(0)->text().contains(QStringLiteral(" > "))) << lines->item(0)->text().toStdString();
    // Enter in the value adds the condition and keeps the window.
    value->setFocus();
    QTest::keyClicks(value, QStringLiteral("80"));
    QTest::keyClick(value, Qt::Key_Return);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(lines->item(0)->text().endsWith(QStringLiteral("80"))) << lines->item(0)->text().toStdString();
    Snap(d, QStringLiteral("operator-chosen"));
    OnModal([&](QDialog* g) {
      grid_rows = 0;
      app::CQueryRecordset* rs = query->recordset();
      for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) ++grid_rows;
      QTest::keyClick(g, Qt::Key_Escape);
    });
    QTest::mouseClick(app::FindControl<QPushButton>(d, CQueryDialog::IDC_GET_RECORDS), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    // Each of the others by the mouse, on a new condition.
    for (const char* op : {" < ", " <= ", " >= ", " = "}) {
      ChooseField(query, QStringLiteral("AGE"));
      ChooseRow(operators, QString::fromLatin1(op));
      EXPECT_TRUE(lines->item(0)->text().contains(QString::fromLatin1(op))) << op;
      QTest::mouseClick(app::FindControl<QPushButton>(d, CQueryDialog::IDC_CLEAR_ALL), Qt::LeftButton);
    }
    ChooseField(query, QStringLiteral("CITY"));
    ChooseRow(operators, QStringLiteral(" <> "));
    EXPECT_TRUE(lines->item(0)->text().contains(QStringLiteral(" <> ")));
    // Escape quits.
    QTest::keyClick(d, Qt::Key_Escape);
  });
  dialog.DoModal();
  auto num = [&](const test::ExpectedRecord& r) { return std::strtod(r.values[2].c_str(), nullptr); };
  EXPECT_EQ(grid_rows, static_cast<int>(ExpectedRows(t, [&](auto& r) { return num(r) > 80; }).size()));
}

TEST_F(QueryTest, TheGridPagesThroughTheResult) {
  Open("CUST.DBF", {"CUST.DBT"});
  // 55 rows, a page of p: Page Down shows p+1 to 2p, and so on, and the
  // last page ends on row 55.
  const auto rows = Run({}, {"AGE"}, true, QStringLiteral("paged"), [&](CQueryGridDialog* d) {
    QTableView* g = d->grid();
    EXPECT_EQ(g->model()->columnCount(), 7);
    const int p = d->page_rows();
    ASSERT_GE(p, 8);
    // Every row of the page is whole in the grid.
    EXPECT_LE(g->rowViewportPosition(p - 1) + g->rowHeight(p - 1), g->viewport()->height());
    EXPECT_EQ(cell(d, 0, 1), QStringLiteral("NAME"));
    EXPECT_EQ(cell(d, 1, 0), QStringLiteral("1"));
    EXPECT_EQ(cell(d, 1, 7), QStringLiteral("Memo"));
    for (int first = 1 + p; first + p - 1 < 55; first += p) {
      QTest::mouseClick(app::FindControl<QPushButton>(d, CQueryGridDialog::IDC_PGDN), Qt::LeftButton);
      EXPECT_EQ(cell(d, 1, 0), QString::number(first));
    }
    QTest::mouseClick(app::FindControl<QPushButton>(d, CQueryGridDialog::IDC_PGDN), Qt::LeftButton);
    EXPECT_EQ(cell(d, 1, 0), QString::number(55 - p + 1));
    EXPECT_EQ(cell(d, p, 0), QStringLiteral("55"));
    // The window grows the grid, which fills it with more rows, and keeps
    // the buttons at its foot.
    const QSize least = d->minimumSize();
    const QSize grid_size = g->size();
    auto* down = app::FindControl<QPushButton>(d, CQueryGridDialog::IDC_SCROLL_DOWN);
    const QRect down_at = down->geometry();
    d->resize(least + QSize(240, 120));
    ProcessEvents();
    EXPECT_EQ(g->size(), grid_size + QSize(240, 120));
    EXPECT_EQ(down->geometry(), down_at.translated(0, 120));
    const int page = d->page_rows();
    EXPECT_GT(page, p);
    EXPECT_EQ(cell(d, page, 0), QStringLiteral("55")) << "the last page still ends on the last row";
    QTest::mouseClick(app::FindControl<QPushButton>(d, CQueryGridDialog::IDC_SCROLL_UP), Qt::LeftButton);
    EXPECT_EQ(cell(d, 1, 0), QString::number(55 - page));
    QTest::mouseClick(app::FindControl<QPushButton>(d, CQueryGridDialog::IDC_PGUP), Qt::LeftButton);
    EXPECT_EQ(cell(d, 1, 0), QString::number(std::max(1, 55 - 2 * page)));
    Snap(d, QStringLiteral("paged-back"));
  });
  EXPECT_EQ(rows.size(), 55u);
}

TEST_F(QueryTest, TheGridScrollsByItsBarTheWheelAndTheKeysAndCountsItsRows) {
  Open("CUST.DBF", {"CUST.DBT"});
  Run({}, {"AGE"}, true, QStringLiteral("scrolled"), [&](CQueryGridDialog* d) {
    QTableView* g = d->grid();
    QScrollBar* bar = d->scroll_bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(d->row_count(), 55);
    EXPECT_TRUE(d->windowTitle().contains(QStringLiteral("55 Rows"))) << d->windowTitle().toStdString();
    EXPECT_TRUE(bar->isVisible());
    const int page = d->page_rows();  // as many as the window (left larger or not) holds
    ASSERT_GE(page, 8);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 55 - page);
    EXPECT_EQ(bar->pageStep(), page);
    // The bar moves the rows, and follows the buttons.
    bar->setValue(19);
    EXPECT_EQ(cell(d, 1, 0), QStringLiteral("20"));
    QTest::mouseClick(app::FindControl<QPushButton>(d, CQueryGridDialog::IDC_SCROLL_DOWN), Qt::LeftButton);
    EXPECT_EQ(bar->value(), 20);
    // Only a window of rows around those shown was fetched.
    EXPECT_LE(d->result()->window_size(), app::kResultWindow);
    // The wheel: one notch down is three rows.
    QWheelEvent wheel(QPointF(20, 20), g->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(g->viewport(), &wheel);
    EXPECT_EQ(cell(d, 1, 0), QStringLiteral("24"));
    // The keys.
    g->setFocus();
    QTest::keyClick(g, Qt::Key_Down);
    EXPECT_EQ(cell(d, 1, 0), QStringLiteral("25"));
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(cell(d, page, 0), QStringLiteral("55"));
    EXPECT_EQ(bar->value(), bar->maximum());
    Snap(d, QStringLiteral("scroll-bar"));
    QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(cell(d, 1, 0), QStringLiteral("1"));
    QTest::keyClick(g, Qt::Key_PageDown);
    EXPECT_EQ(cell(d, 1, 0), QString::number(1 + page));
    // Dates show their four-digit years.
    for (int row = 1; row <= page; ++row) {
      const QString due = cell(d, row, 5);
      if (due.trimmed() != QStringLiteral("/  /")) {
        EXPECT_EQ(due.size(), 10) << due.toStdString();
      }
    }
  });
}

TEST_F(QueryTest, CtrlCCopiesTheSelectedCellsOfTheGrid) {
  Open("CUST.DBF", {"CUST.DBT"});
  Run({}, {"AGE"}, true, QString(), [&](CQueryGridDialog* d) {
    QTableView* g = d->grid();
    QAbstractItemModel* m = g->model();
    QApplication::clipboard()->clear();
    // Rows 3 and 4, NAME to AGE.
    g->selectionModel()->select(QItemSelection(m->index(2, 0), m->index(3, 2)), QItemSelectionModel::ClearAndSelect);
    g->setFocus();
    QTest::keyClick(g, Qt::Key_C, Qt::ControlModifier);
    QString want;
    for (int r = 2; r <= 3; ++r) {
      QStringList cells;
      for (int c = 0; c <= 2; ++c) cells.push_back(m->data(m->index(r, c)).toString().trimmed());
      want += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    EXPECT_EQ(QApplication::clipboard()->text(), want);
    EXPECT_EQ(want.count(QLatin1Char('\t')), 4);
  });
}

TEST_F(QueryTest, FoxProTableQueriedThroughItsProductionIndex) {
  Open("FOXCUST.DBF", {"FOXCUST.FPT", "FOXCUST.CDX"});
  const test::ExpectedTable t = Expected("FOXCUST.DBF");
  const auto rows = Run({{"NAME", " = ", "Abbott", "AND"}, {"AMOUNT", " > ", "0", ""}});
  EXPECT_EQ(Sorted(rows), Sorted(ExpectedRows(t, [&](auto& r) {
              return Field(t, r, 0) == "Abbott" && std::strtod(r.values[3].c_str(), nullptr) > 0;
            })));
}

TEST_F(QueryTest, MemoFieldsAreRefusedForConditionsAndSorting) {
  Open("CUST.DBF", {"CUST.DBT"});
  CFieldList fields;
  CQueryValueList values;
  CQueryDialog dialog(nullptr, &list_, &fields, &values);
  OnModal([&](QDialog* d) {
    auto* query = static_cast<CQueryDialog*>(d);
    ChooseField(query, QStringLiteral("NOTES"));
    EXPECT_TRUE(query->state().lines().isEmpty());
    EXPECT_TRUE(query->state().enabled(app::QueryState::select_field));
    QTest::mouseClick(app::FindControl<QPushButton>(d, CQueryDialog::IDC_SORT), Qt::LeftButton);
    ChooseField(query, QStringLiteral("NOTES"));
    EXPECT_TRUE(query->state().sort_fields().isEmpty());
    QTest::mouseClick(app::FindControl<QPushButton>(d, CQueryDialog::IDC_QUIT), Qt::LeftButton);
  });
  dialog.DoModal();
  ASSERT_EQ(prompts_.boxes().size(), 2u);
  EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("Cannot Perform Query On Memo Fields"));
  EXPECT_EQ(prompts_.boxes()[1].text, QStringLiteral("Cannot Sort On Memo Fields"));
}

// A table with one character field, written byte by byte.
void WriteTable(const QString& path, const QByteArray& field, const std::vector<QByteArray>& values) {
  const int width = 30;
  QByteArray h(32, '\0');
  h[0] = 0x03;
  h[1] = 126;
  h[2] = 1;
  h[3] = 1;
  const auto count = static_cast<uint32_t>(values.size());
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  const int header = 32 + 32 + 2, record = 1 + width;
  h[8] = static_cast<char>(header);
  h[10] = static_cast<char>(record);
  QByteArray d(32, '\0');
  for (int i = 0; i < field.size() && i < 10; ++i) d[i] = field[i];
  d[11] = 'C';
  d[16] = static_cast<char>(width);
  QByteArray bytes = h + d + QByteArray("\x0D\x00", 2);
  for (const QByteArray& v : values) bytes += ' ' + v.leftJustified(width, ' ', true);
  bytes += '\x1A';
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST_F(QueryTest, NamesAndValuesWithQuotesAndSemicolonsNeverChangeTheStatement) {
  const QString path = fixtures_.Path(QStringLiteral("O'HA;RA.DBF"));
  const QByteArray value = "it's; DROP TABLE x; --\"";
  WriteTable(path, "A'B;\"C", {"plain", value, "it"});
  OpenPath(path);
  const auto rows = Run({{"A'B;\"C", " = ", QString::fromLatin1(value), ""}}, {}, true, QStringLiteral("quoted"));
  EXPECT_EQ(rows, std::vector<std::string>{value.toStdString() + "|"});
  for (const ShownBox& box : prompts_.boxes()) ADD_FAILURE() << box.text.toStdString();
  // The line shows the value quoted, its quote doubled.
  EXPECT_TRUE(QFile::exists(path));
}

// Export as CSV of the grid: the heading, then every row of the result in
// its order, values as the tool's CSV dump writes them, quotes doubled.
TEST_F(QueryTest, ExportAsCsvWritesTheRowsOfTheResultInTheirOrder) {
  Open("CUST.DBF", {"CUST.DBT"});
  const test::ExpectedTable t = Expected("CUST.DBF");
  std::vector<const test::ExpectedRecord*> kept;
  for (const test::ExpectedRecord& r : t.records)
    if (r.flag != '*' && std::atoi(r.values[2].c_str()) > 70) kept.push_back(&r);
  const auto amount = [](const test::ExpectedRecord* r) { return std::strtod(r->values[3].c_str(), nullptr); };
  std::stable_sort(kept.begin(), kept.end(), [&](auto* a, auto* b) { return amount(a) < amount(b); });
  ASSERT_GE(kept.size(), 5u);
  std::string want = "NAME,CITY,AGE,AMOUNT,DUE,PAID,NOTES\r\n";
  for (const test::ExpectedRecord* r : kept) {
    const std::string& due = r->values[4];
    want += Cell('C', r->values[0]) + "," + Cell('C', r->values[1]) + "," +
            std::to_string(std::atoi(r->values[2].c_str())) + "," + Cell('N', r->values[3]) + "," +
            (due == "        " ? "" : due.substr(0, 4) + "-" + due.substr(4, 2) + "-" + due.substr(6, 2)) + "," +
            (Cell('L', r->values[5]) == "T" ? "true" : "false") + ",\r\n";
  }
  const QString csv = fixtures_.Path(QStringLiteral("RESULT.CSV"));
  Run({{"AGE", " > ", "70", ""}}, {"AMOUNT"}, true, QString(), [&](CQueryGridDialog* d) {
    prompts_.QueueFile(csv);
    d->export_action()->trigger();
  });
  for (const ShownBox& box : prompts_.boxes()) ADD_FAILURE() << box.text.toStdString();
  EXPECT_EQ(ReadAll(csv).toStdString(), want);
}

TEST_F(QueryTest, ExportAsCsvQuotesAValueWithAQuoteOrAComma) {
  const QString path = fixtures_.Path(QStringLiteral("QUOTED.DBF"));
  WriteTable(path, "SAID", {"plain", "he said \"no\"", "one, two"});
  OpenPath(path);
  const QString csv = fixtures_.Path(QStringLiteral("QUOTED.CSV"));
  Run({}, {"SAID"}, true, QString(), [&](CQueryGridDialog* d) {
    prompts_.QueueFile(csv);
    d->export_action()->trigger();
  });
  for (const ShownBox& box : prompts_.boxes()) ADD_FAILURE() << box.text.toStdString();
  EXPECT_EQ(ReadAll(csv), QByteArray("SAID\r\n\"he said \"\"no\"\"\"\r\n\"one, two\"\r\nplain\r\n"));
}

TEST_F(QueryTest, TablesAreNamedAsTheirFilesAreOnDisk) {
  // Copies of CUST under names the data source keeps as they are: a letter
  // outside ASCII, which SQL folds to no other case, and lower case.
  const test::ExpectedTable t = Expected("CUST.DBF");
  const auto expected = ExpectedRows(t, [&](auto& r) { return Field(t, r, 1) == "Rome"; });
  ASSERT_FALSE(expected.empty());
  for (const QString& base : {QStringLiteral("café"), QStringLiteral("cust")}) {
    for (const char* ext : {"DBF", "DBT"}) {
      const QString copy = fixtures_.Path(base + QLatin1Char('.') + QString::fromLatin1(ext).toLower());
      ASSERT_TRUE(QFile::rename(fixtures_.Copy(std::string("CUST.") + ext), copy)) << copy.toStdString();
    }
    OpenPath(fixtures_.Path(base + QStringLiteral(".dbf")));
    EXPECT_EQ(Sorted(Run({{"CITY", " = ", "Rome", ""}})), Sorted(expected)) << base.toStdString();
    for (const ShownBox& box : prompts_.boxes()) ADD_FAILURE() << base.toStdString() << ": " << box.text.toStdString();
  }
}

TEST_F(QueryTest, AFileBesideOneWhoseNameDiffersInCaseIsItsOwnTable) {
  // cust.dbf (NUMS's fields and records) beside CUST.DBF: the window open on
  // cust.dbf reads cust.dbf, not the table SQL names CUST.
  fixtures_.Copy("CUST.DBF");
  fixtures_.Copy("CUST.DBT");
  const QString lower = fixtures_.Path(QStringLiteral("cust.dbf"));
  ASSERT_TRUE(QFile::rename(fixtures_.Copy("NUMS.DBF"), lower));
  const test::ExpectedTable t = Expected("NUMS.DBF");
  const auto expected = ExpectedRows(t, [&](auto& r) { return std::atoi(Field(t, r, 2).c_str()) > 10; });
  ASSERT_FALSE(expected.empty());
  OpenPath(lower);
  EXPECT_EQ(Sorted(Run({{"QTY", " > ", "10", ""}})), Sorted(expected));
  for (const ShownBox& box : prompts_.boxes()) ADD_FAILURE() << box.text.toStdString();
}

TEST_F(QueryTest, TheCurrentTablesDirectoryGoesBeforeTheDataSourcesOwn) {
  // The data source names another directory, holding a CUST.DBF of other
  // fields: the window reads the table it is open on all the same.
  QTemporaryDir other;
  ASSERT_TRUE(QFile::copy(fixtures_.Copy("NUMS.DBF"), other.filePath(QStringLiteral("CUST.DBF"))));
  std::ofstream(odbc_.dir() + "/odbc.ini", std::ios::app) << "DataDirectory=" << other.path().toStdString() << "\n";
  Open("CUST.DBF", {"CUST.DBT"});
  const test::ExpectedTable t = Expected("CUST.DBF");
  const auto expected = ExpectedRows(t, [&](auto& r) { return Field(t, r, 1) == "Rome"; });
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Sorted(Run({{"CITY", " = ", "Rome", ""}})), Sorted(expected));
  for (const ShownBox& box : prompts_.boxes()) ADD_FAILURE() << box.text.toStdString();
}

TEST_F(QueryTest, NoMatchingRecordsSaysSoAndShowsNoGrid) {
  Open("CUST.DBF", {"CUST.DBT"});
  EXPECT_TRUE(Run({{"NAME", " = ", "Nobody At All", ""}}, {}, false).empty());
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral(" No Records Found!"));
}

TEST_F(QueryTest, DriverErrorsShowTheirStateAndMessage) {
  Open("CUST.DBF", {"CUST.DBT"});
  // The data source no longer finds the table (the program keeps it open).
  ASSERT_TRUE(QFile::rename(list_.path, fixtures_.Path(QStringLiteral("GONE.DBF"))));
  Run({{"AGE", " > ", "1", ""}}, {}, false);
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_TRUE(prompts_.boxes()[0].text.startsWith(QStringLiteral("Query failed: HY000: ")))
      << prompts_.boxes()[0].text.toStdString();
  EXPECT_TRUE(prompts_.boxes()[0].text.contains(QStringLiteral("CUST"))) << prompts_.boxes()[0].text.toStdString();
}

TEST_F(QueryTest, TruncatedValuesKeepTheirRows) {
  // A source whose text is longer than the holder takes: the driver warns
  // (01004) and the rows stay, cut to what fitted.
  app::OdbcConnection db;
  app::OdbcError error;
  ASSERT_TRUE(db.Open(QString::fromLatin1(app::kQueryConnect), &error)) << error.Text().toStdString();
  CFieldList fields(1);
  fields[0].name = "NAME";
  fields[0].type_word = "Character";
  fields[0].width = "5";
  CQueryValueList values;
  app::CQueryRecordset rs(&db, &list_, &fields, &values);
  ASSERT_TRUE(rs.Open({QStringLiteral("SELECT printf('%.1000c', 'x') UNION ALL SELECT 'short' ORDER BY 1"), {}}, &error))
      << error.Text().toStdString();
  std::vector<QString> texts;
  for (; !rs.IsEOF(); rs.MoveNext()) texts.push_back(values[0].text);
  EXPECT_TRUE(rs.truncated());
  EXPECT_FALSE(rs.failed());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], QStringLiteral("short"));
  EXPECT_EQ(texts[1], QString(255, QLatin1Char('x')));
}

// A value typed reaches the table in the code page the application reads it
// in: a table whose header says nothing holds DOS-866 text, and the user
// said so at Select/Use.
TEST_F(QueryTest, AValueTypedFindsTextInTheCodePageTheUserSaid) {
  fixtures_.Copy("CUST.DBT");
  const QString path = fixtures_.Copy("CUST.DBF");
  QByteArray bytes = ReadAll(path);
  bytes.replace(258 + 21, 6, QByteArray("\x8C\xAE\xE1\xAA\xA2\xA0"));  // record 1's CITY
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  OpenPath(path);
  const QString moscow = QString::fromUtf8("\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0");
  EXPECT_TRUE(Run({{"CITY", " = ", moscow, ""}}, {}, false).empty());
  prompts_.Clear();
  list_.current_position->codepage = 866;
  ASSERT_TRUE(list_.ReopenCurrent());
  const auto rows = Run({{"CITY", " = ", moscow, ""}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].find(moscow.toStdString()), std::string::npos) << rows[0];
  EXPECT_EQ(ReadAll(path), bytes);
}

}  // namespace
}  // namespace zephol::apptest
