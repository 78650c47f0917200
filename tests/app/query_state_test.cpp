// The query builder's state, the result grid's paging and its cell texts,
// without a data source.
#include <gtest/gtest.h>

#include "app/query/query_grid_dialog.h"
#include "app/query/query_pager.h"
#include "app/query/query_state.h"

namespace zephol::apptest {
namespace {

using app::QueryState;

QueryState Cust() {
  return QueryState({{"NAME", 'C'}, {"AGE", 'N'}, {"DUE", 'D'}, {"PAID", 'L'}, {"NOTES", 'M'}});
}

// Field, operator index, value, connector index (0 AND, 1 OR, 2 DONE).
void Condition(QueryState& s, int field, int op, const QString& value, int connector) {
  s.ChooseField(field);
  s.ChooseOperator(op);
  s.ValueChanged();
  const QueryState::Reply reply = s.ChooseConnector(connector, value, 2026);
  EXPECT_TRUE(reply.message.isEmpty()) << reply.message.toStdString();
}

TEST(QueryStateTest, LinesShowTheConditionsAndTheStatementCarriesParameters) {
  QueryState s = Cust();
  Condition(s, 0, 0, QStringLiteral("O'Brien"), 0);
  Condition(s, 1, 2, QStringLiteral("30"), 1);
  Condition(s, 2, 4, QStringLiteral("03/05/94"), 0);
  Condition(s, 3, 0, QStringLiteral("true"), 2);
  EXPECT_EQ(s.lines(), (QStringList{QStringLiteral(" NAME    =   'O''Brien'  AND"), QStringLiteral(" AGE    >   30  OR"),
                                    QStringLiteral(" DUE    >=   '1994-03-05'  AND"), QStringLiteral(" PAID    =   1")}));
  EXPECT_TRUE(s.enabled(QueryState::get_records));
  EXPECT_FALSE(s.enabled(QueryState::select_field));
  const app::QueryStatement st = s.Statement({QStringLiteral("CU\"ST"), {}, QLatin1Char('"')});
  EXPECT_EQ(st.sql, QStringLiteral("SELECT \"NAME\",\"AGE\",\"DUE\",\"PAID\" FROM \"CU\"\"ST\" WHERE \"NAME\" = ? AND "
                                   "\"AGE\" > ? OR \"DUE\" >= ? AND \"PAID\" = ?"));
  ASSERT_EQ(st.parameters.size(), 4u);
  EXPECT_EQ(st.parameters[0].text, QStringLiteral("O'Brien"));
  EXPECT_EQ(st.parameters[1].number, 30);
  EXPECT_EQ(st.parameters[2].text, QStringLiteral("1994-03-05"));
  EXPECT_TRUE(st.parameters[3].flag);
  EXPECT_TRUE(s.GetRecords().run_query);
}

TEST(QueryStateTest, ValuesEachTypeRefuses) {
  struct Case {
    int field;
    QString value;
    QString message;  // empty: refused without a message
  };
  const Case cases[] = {
      {2, QStringLiteral("1/5/94"), QStringLiteral("Use 'mm/dd/yy' Format")},
      {2, QStringLiteral("ab/cd/ef"), QStringLiteral("Use 'mm/dd/yy' Format")},
      {3, QStringLiteral("yes"), QStringLiteral("Logical Value Syntax: 'TRUE' or 'FALSE'")},
      {1, QStringLiteral("1.2.3"), QString()},
      {1, QStringLiteral("12abc"), QString()},
  };
  for (const Case& c : cases) {
    QueryState s = Cust();
    s.ChooseField(c.field);
    s.ChooseOperator(0);
    s.ValueChanged();
    const QueryState::Reply reply = s.ChooseConnector(2, c.value, 2026);
    EXPECT_EQ(reply.message, c.message) << c.value.toStdString();
    EXPECT_TRUE(reply.empty_value);
    // The condition waits for a value; asking for records now is refused.
    EXPECT_TRUE(s.enabled(QueryState::value)) << c.value.toStdString();
    EXPECT_EQ(s.GetRecords().message, QStringLiteral("Query Not Ready!"));
    EXPECT_TRUE(s.lines().isEmpty());
  }
}

TEST(QueryStateTest, DatesTakeTheCenturyWindowAndFourDigitYears) {
  EXPECT_EQ(app::DateParameter(QStringLiteral("12/31/99"), 2026), QStringLiteral("1999-12-31"));
  EXPECT_EQ(app::DateParameter(QStringLiteral("01/02/30"), 2026), QStringLiteral("2030-01-02"));
  EXPECT_EQ(app::DateParameter(QStringLiteral("01/02/1930"), 2026), QStringLiteral("1930-01-02"));
  EXPECT_TRUE(app::DateParameter(QStringLiteral("1/02/30"), 2026).isEmpty());
  EXPECT_TRUE(app::IsNumberText(QStringLiteral("-12.5")));
  EXPECT_TRUE(app::IsNumberText(QStringLiteral("+.5")));
  EXPECT_FALSE(app::IsNumberText(QStringLiteral("-")));
  EXPECT_FALSE(app::IsNumberText(QStringLiteral("1e5")));
}

TEST(QueryStateTest, SortFieldsAreKeptInTheOrderChosen) {
  QueryState s = Cust();
  s.Sort();
  s.ChooseField(0);
  s.ChooseField(1);
  EXPECT_EQ(s.ChooseField(4).message, QStringLiteral("Cannot Sort On Memo Fields"));
  s.ChooseField(0);
  EXPECT_EQ(s.sort_fields(), (QStringList{QStringLiteral("NAME"), QStringLiteral("AGE"), QStringLiteral("NAME")}));
  EXPECT_TRUE(s.GetRecords().run_query);
  EXPECT_EQ(s.Statement({QStringLiteral("T"), {}, QLatin1Char('`')}).sql,
            QStringLiteral("SELECT `NAME`,`AGE`,`DUE`,`PAID` FROM `T` ORDER BY `NAME`, `AGE`, `NAME`"));
  // The source's own names for the table and the fields, conditions and
  // sort fields included (an exported table's lower-case columns).
  QueryState named = Cust();
  Condition(named, 1, 1, QStringLiteral("30"), 2);
  named.Sort();
  named.ChooseField(2);
  const app::QueryNames exported{QStringLiteral("cust"),
                                 {QStringLiteral("name"), QStringLiteral("age"), QStringLiteral("due"),
                                  QStringLiteral("paid"), QStringLiteral("notes")},
                                 QLatin1Char('"')};
  EXPECT_EQ(named.Statement(exported).sql,
            QStringLiteral("SELECT \"name\",\"age\",\"due\",\"paid\" FROM \"cust\" WHERE \"age\" < ? ORDER BY \"due\""));
  s.QueryDone();
  EXPECT_TRUE(s.sort_fields().isEmpty());
  EXPECT_FALSE(s.enabled(QueryState::get_records));
}

TEST(QueryStateTest, AnUnfinishedConditionIsNotReady) {
  QueryState s = Cust();
  s.ChooseField(0);
  s.ChooseOperator(0);
  const QueryState::Reply reply = s.GetRecords();
  EXPECT_EQ(reply.message, QStringLiteral("Query Not Ready!"));
  EXPECT_FALSE(reply.run_query);
  EXPECT_TRUE(s.lines().isEmpty());
  EXPECT_TRUE(s.enabled(QueryState::select_field));
}

// A result of n rows with the moves of a recordset.
class Rows : public app::QueryRows {
 public:
  explicit Rows(long n) : n_(n) {}
  void MoveNext() override { pos_ = pos_ < n_ ? pos_ + 1 : n_; }
  void MovePrev() override { pos_ = pos_ >= 0 ? pos_ - 1 : -1; }
  void MoveFirst() override { pos_ = 0; }
  void MoveLast() override { pos_ = n_ - 1; }
  bool IsBOF() const override { return pos_ < 0; }
  bool IsEOF() const override { return pos_ >= n_; }
  long Position() const override { return pos_ + 1; }

 private:
  long n_;
  long pos_ = 0;
};

TEST(QueryPagerTest, PagesThroughFortyRows) {
  Rows rows(40);
  std::vector<long> shown;
  app::QueryPager pager(&rows, [&](int, long number) { shown.push_back(number); });
  auto page = [&](void (app::QueryPager::*move)()) {
    shown.clear();
    (pager.*move)();
    return std::make_pair(shown.empty() ? 0 : shown.front(), shown.empty() ? 0 : shown.back());
  };
  EXPECT_EQ(page(&app::QueryPager::Start), std::make_pair(1L, 16L));
  EXPECT_EQ(rows.Position(), 1);
  EXPECT_EQ(page(&app::QueryPager::PageDown), std::make_pair(17L, 32L));
  EXPECT_EQ(page(&app::QueryPager::PageDown), std::make_pair(25L, 40L));
  EXPECT_TRUE(pager.at_end());
  EXPECT_EQ(page(&app::QueryPager::PageDown), std::make_pair(0L, 0L));
  EXPECT_EQ(page(&app::QueryPager::ScrollDown), std::make_pair(0L, 0L));
  EXPECT_EQ(page(&app::QueryPager::ScrollUp), std::make_pair(24L, 39L));
  EXPECT_FALSE(pager.at_end());
  EXPECT_EQ(page(&app::QueryPager::ScrollDown), std::make_pair(25L, 40L));
  EXPECT_EQ(page(&app::QueryPager::PageUp), std::make_pair(9L, 24L));
  EXPECT_EQ(page(&app::QueryPager::PageUp), std::make_pair(1L, 16L));
  EXPECT_EQ(page(&app::QueryPager::ScrollUp), std::make_pair(0L, 0L));
  EXPECT_EQ(rows.Position(), 1);
}

TEST(QueryPagerTest, FiveRowsReachTheEndAtOnce) {
  Rows rows(5);
  std::vector<int> grid_rows;
  app::QueryPager pager(&rows, [&](int grid_row, long) { grid_rows.push_back(grid_row); });
  pager.Start();
  EXPECT_EQ(grid_rows, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(pager.at_end());
  EXPECT_EQ(rows.Position(), 1);
  grid_rows.clear();
  pager.ScrollDown();
  pager.PageDown();
  EXPECT_TRUE(grid_rows.empty());
}

TEST(QueryGridTextTest, EachTypeAsTheGridShowsIt) {
  auto field = [](const char* type, const char* width, const char* decimals) {
    app::CFieldInfo f;
    f.type_word = type;
    f.width = width;
    f.decimals = decimals;
    return f;
  };
  app::CQueryValue v;
  v.number = 5;
  EXPECT_EQ(app::GridText(field("Numeric", "8", "2"), v), QStringLiteral("5.00"));
  EXPECT_EQ(app::GridText(field("Numeric", "8", "0"), v), QStringLiteral("5"));
  v.number = -12.345;
  EXPECT_EQ(app::GridText(field("Numeric", "10", "2"), v), QStringLiteral("-12.34"));
  v.timestamp = {1994, 3, 5, 0, 0, 0, 0};
  EXPECT_EQ(app::GridText(field("Date", "8", "0"), v), QStringLiteral(" 3/05/1994"));
  v.timestamp = {99, 99, 99, 99, 99, 99, 0};
  EXPECT_EQ(app::GridText(field("Date", "8", "0"), v), QStringLiteral("  /  /  "));
  v.flag = true;
  EXPECT_EQ(app::GridText(field("Logical", "1", "0"), v), QStringLiteral(".T."));
  v.flag = false;
  EXPECT_EQ(app::GridText(field("Logical", "1", "0"), v), QStringLiteral(".F."));
  EXPECT_EQ(app::GridText(field("Memo", "10", "0"), v), QStringLiteral("Memo"));
  v.text = QStringLiteral("René");
  EXPECT_EQ(app::GridText(field("Character", "20", "0"), v), QStringLiteral("René"));
}

}  // namespace
}  // namespace zephol::apptest
