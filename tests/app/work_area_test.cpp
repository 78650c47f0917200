// Work areas: Select and Close, re-opening the current table and its
// indexes in both engine configurations, choosing index files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QComboBox>
#include <QTest>

#include "app/data/record_layer.h"
#include "app/data/record_writer.h"
#include "app/data/work_area.h"
#include "engine/expr/expr.h"
#include "engine/index/index_check.h"
#include "app/platform/controls.h"
#include "app/shell/commands.h"
#include "app/shell/main_frame.h"
#include "harness/app_harness.h"
#include "harness/table_test.h"

namespace zephol::apptest {
namespace {

using app::CFieldList;
using app::CWorkAreaList;

class WorkAreaTest : public TableTest {
 protected:
  void Command(app::CMainFrame& frame, int id) {
    frame.CommandAction(id)->trigger();
    ProcessEvents();
  }

};

TEST_F(WorkAreaTest, SelectOffersOkOnlyOnceANameIsPicked) {
  app::CMainFrame frame(&list_);
  frame.show();
  const QString cust = Open("CUST.DBF", {"CUST.DBT"});
  Open("FOXCUST.DBF", {"FOXCUST.FPT"});
  ASSERT_EQ(list_.file_title, QStringLiteral("FOXCUST.DBF"));
  OnModal([](QDialog* dialog) {
    auto* names = app::FindControl<QListWidget>(dialog, 205);
    auto* ok = app::FindControl<QPushButton>(dialog, 202);
    auto* ok_disabled = app::FindControl<QPushButton>(dialog, 203);
    ASSERT_TRUE(names && ok && ok_disabled);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select/Use Database"));
    ASSERT_EQ(names->count(), 2);
    EXPECT_EQ(names->item(0)->text(), QStringLiteral("CUST.DBF"));
    EXPECT_EQ(names->item(1)->text(), QStringLiteral("FOXCUST.DBF"));
    EXPECT_FALSE(ok->isVisible());
    EXPECT_TRUE(ok_disabled->isVisible());
    EXPECT_FALSE(ok_disabled->isEnabled());
    Snap(dialog, QStringLiteral("use-box"));
    names->item(0)->setSelected(true);
    EXPECT_TRUE(ok->isVisible());
    EXPECT_FALSE(ok_disabled->isVisible());
    Snap(dialog, QStringLiteral("use-box-picked"));
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  Command(frame, app::ID_FILE_SELECT);
  EXPECT_EQ(list_.file_title, QStringLiteral("CUST.DBF"));
  EXPECT_EQ(app::StatusText(list_),
            QStringLiteral("Selected:  ") + cust + QStringLiteral("            Record Count: 60"));
  EXPECT_NE(list_.data_table(), nullptr);
  EXPECT_EQ(list_.code().data_list.count, 1);
}

TEST_F(WorkAreaTest, ClosingAnotherTableKeepsTheCurrentOneAndCloseAllEmptiesTheList) {
  app::CMainFrame frame(&list_);
  frame.show();
  Open("CUST.DBF", {"CUST.DBT"});
  Open("FOXCUST.DBF", {"FOXCUST.FPT"});
  OnModal([](QDialog* dialog) {
    auto* names = app::FindControl<QComboBox>(dialog, 303);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Close Database(s)"));
    names->setCurrentIndex(names->findText(QStringLiteral("CUST.DBF")));
    Snap(dialog, QStringLiteral("close-box"));
    QTest::mouseClick(app::FindControl<QPushButton>(dialog, 301), Qt::LeftButton);
  });
  Command(frame, app::ID_FILE_CLOSE);
  EXPECT_EQ(list_.GetCount(), 1);
  EXPECT_EQ(list_.file_title, QStringLiteral("FOXCUST.DBF"));

  Open("CUST.DBF", {"CUST.DBT"});
  OnModal([](QDialog* dialog) { QTest::mouseClick(app::FindControl<QPushButton>(dialog, 302), Qt::LeftButton); });
  Command(frame, app::ID_FILE_CLOSE);
  EXPECT_TRUE(list_.IsEmpty());
  EXPECT_EQ(app::StatusText(list_), QStringLiteral("Selected:  NONE"));
  prompts_.Clear();
  Command(frame, app::ID_FILE_SELECT);
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("No Databases Are Open"));
}

TEST_F(WorkAreaTest, EachWorkAreaKeepsItsOwnPlaceWhenAnotherIsSelected) {
  Open("CUST.DBF", {"CUST.DBT"});
  app::CWorkArea* cust = list_.current_position;
  list_.current_record = 17;
  list_.record_count = 12;  // stale: the count is taken from the file again
  Open("FOXCUST.DBF", {"FOXCUST.FPT"});
  EXPECT_EQ(list_.current_record, 1);
  list_.SelectWorkArea(cust);
  ASSERT_TRUE(list_.ReopenCurrent());
  EXPECT_EQ(list_.current_record, 17);
  EXPECT_EQ(list_.record_count, 60);
}

TEST_F(WorkAreaTest, ReselectingReopensEveryIndexOnItsOwnHandle) {
  Open("CUST.DBF", {"CUST.DBT"});
  ASSERT_TRUE(OpenIndex("CUSTNAME.NTX", true));
  ASSERT_EQ(list_.indexes->size(), 1u);
  const int handle = list_.indexes->front().file.handle;
  list_.current_record = 5;
  list_.index_position = 3;
  list_.SelectWorkArea(list_.current_position);
  ASSERT_TRUE(list_.ReopenCurrent());
  ASSERT_EQ(list_.indexes->size(), 1u);
  const app::CWorkAreaIndex& entry = list_.indexes->front();
  EXPECT_TRUE(entry.is_clipper());
  EXPECT_EQ(entry.file.handle, handle);
  ASSERT_NE(entry.index, nullptr);
  EXPECT_EQ(entry.index->data, list_.data_table());
  EXPECT_EQ(entry.tag, engine::dbIfirst_tag(entry.index));
  EXPECT_STREQ(entry.index->name, "CUSTNAME");
  EXPECT_STREQ(entry.tag->expr->source, "NAME");
  EXPECT_EQ(list_.current_record, 5);
  EXPECT_EQ(list_.index_position, 3);
}

TEST_F(WorkAreaTest, MixedIndexesStayEachInItsConfiguration) {
  Open("FOXCUST.DBF", {"FOXCUST.FPT"});
  ASSERT_TRUE(OpenIndex("CUSTNAME.NTX", true));
  ASSERT_TRUE(OpenIndex("FOXCUST.CDX", false));
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(list_.indexes->size(), 2u) << pass;
    const app::CWorkAreaIndex& ntx = (*list_.indexes)[0];
    const app::CWorkAreaIndex& cdx = (*list_.indexes)[1];
    ASSERT_TRUE(ntx.is_clipper());
    EXPECT_EQ(ntx.index->data, list_.data_table());
    ASSERT_FALSE(cdx.is_clipper());
    ASSERT_NE(cdx.index, nullptr);
    EXPECT_EQ(cdx.index->data, list_.data_table());
    EXPECT_EQ(cdx.tag, engine::dbIfirst_tag(cdx.index));
    // Entry 0 controls the order.
    EXPECT_EQ(list_.ControllingTag(), ntx.tag);
    list_.SelectWorkArea(list_.current_position);
    ASSERT_TRUE(list_.ReopenCurrent());
  }
}

TEST_F(WorkAreaTest, IndexFilesThatAreOpenOrNoNtxAreRefused) {
  const QString table = Open("CUST.DBF", {"CUST.DBT"});
  // A table chosen as an NTX file.
  prompts_.QueueFile(table);
  EXPECT_TRUE(app::ChooseIndexFile(nullptr, list_, true).title.isEmpty());
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("Not A Valid .NTX File"));
  EXPECT_EQ(prompts_.boxes()[0].caption, QStringLiteral("File Open Error"));
  EXPECT_EQ(prompts_.filters().back().description, QStringLiteral("Index Files (*.ntx )"));

  ASSERT_TRUE(OpenIndex("CUSTNAME.NTX", true));
  prompts_.Clear();
  prompts_.QueueFile(fixtures_.Path(QStringLiteral("CUSTNAME.NTX")));
  EXPECT_TRUE(app::ChooseIndexFile(nullptr, list_, true).title.isEmpty());
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("File Is Already Open"));

  // A CDX file is taken as it is.
  prompts_.Clear();
  prompts_.QueueFile(fixtures_.Copy("FOXCUST.CDX"));
  const app::ChosenIndex chosen = app::ChooseIndexFile(nullptr, list_, false);
  EXPECT_EQ(chosen.title, QStringLiteral("FOXCUST.CDX"));
  EXPECT_TRUE(chosen.empty.isEmpty());
  EXPECT_GE(chosen.handle, 0);
  EXPECT_EQ(prompts_.filters().back().description, QStringLiteral("Index Files (*.cdx )"));
  ::close(chosen.handle);
}

TEST_F(WorkAreaTest, ATableTheEnginesNoLongerOpenIsDroppedOnSelect) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  app::CWorkArea* cust = list_.current_position;
  Open("FOXCUST.DBF", {"FOXCUST.FPT"});
  // Someone cut the first table short meanwhile.
  ASSERT_TRUE(QFile::resize(path, 20));
  prompts_.Clear();
  list_.SelectWorkArea(cust);
  EXPECT_FALSE(list_.ReopenCurrent());
  ASSERT_FALSE(prompts_.boxes().empty());
  EXPECT_TRUE(prompts_.boxes()[0].text.contains(QStringLiteral("File is not a Data File")));
  EXPECT_FALSE(list_.HasCurrent());
  EXPECT_EQ(list_.GetCount(), 1);
  EXPECT_EQ(list_.Find(QStringLiteral("CUST.DBF")), nullptr);
}

// The files in `dir` this process has open, one entry per descriptor.
std::vector<std::string> OpenDescriptors(const QString& dir) {
  std::vector<std::string> out;
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString& entry : fds.entryList(QDir::Files | QDir::System)) {
    const QString target = QFileInfo(fds.filePath(entry)).symLinkTarget();
    if (target.startsWith(dir + QLatin1Char('/'))) out.push_back(target.toStdString());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every open, re-open, refused index and close gives back each descriptor
// and engine record it took, and none of them writes to any file.
TEST_F(WorkAreaTest, BridgeLeavesNoDescriptorsAndNoChangesBehind) {
  const QString cust = Open("CUST.DBF", {"CUST.DBT"});
  ASSERT_TRUE(OpenIndex("CUSTNAME.NTX", true));
  ASSERT_TRUE(OpenIndex("CUSTCITY.NTX", true));
  // Ours of the table, its memo and each index, and the engines' duplicates.
  EXPECT_FALSE(OpenDescriptors(fixtures_.dir()).empty());
  app::CWorkArea* first = list_.current_position;
  Open("FOXCUST.DBF", {"FOXCUST.FPT"});
  ASSERT_TRUE(OpenIndex("FOXCUST.CDX", false));
  app::CWorkArea* second = list_.current_position;
  // An NTX the engine refuses (a CDX file under an NTX name passes no check here).
  QFile::copy(fixtures_.Path(QStringLiteral("FOXCUST.CDX")), fixtures_.Path(QStringLiteral("BAD.NTX")));
  EXPECT_FALSE(list_.OpenIndexFile(fixtures_.Path(QStringLiteral("BAD.NTX")),
                                   ::open(QFile::encodeName(fixtures_.Path(QStringLiteral("BAD.NTX"))), O_RDWR), true));
  QFile::remove(fixtures_.Path(QStringLiteral("BAD.NTX")));
  std::map<QString, QByteArray> files;
  for (const QString& name : QDir(fixtures_.dir()).entryList(QDir::Files)) files[name] = ReadAll(fixtures_.Path(name));
  for (int pass = 0; pass < 3; ++pass) {
    list_.SelectWorkArea(first);
    ASSERT_TRUE(list_.ReopenCurrent());
    ASSERT_EQ(list_.indexes->size(), 2u);
    list_.SelectWorkArea(second);
    ASSERT_TRUE(list_.ReopenCurrent());
    ASSERT_EQ(list_.indexes->size(), 1u);
  }
  // A table cut short is dropped with its indexes when it is selected again.
  list_.SelectWorkArea(first);
  ASSERT_TRUE(QFile::resize(cust, 20));
  files.erase(QStringLiteral("CUST.DBF"));
  EXPECT_FALSE(list_.ReopenCurrent());
  list_.SelectWorkArea(second);
  ASSERT_TRUE(list_.ReopenCurrent());
  list_.CloseAll();
  EXPECT_EQ(OpenDescriptors(fixtures_.dir()), std::vector<std::string>{});
  for (const auto& [name, bytes] : files) EXPECT_EQ(ReadAll(fixtures_.Path(name)), bytes) << name.toStdString();
}

// Each table is opened once, in one engine context, whatever its dialect: a
// FoxPro table (FPT memo, production CDX) and a Clipper one (DBT memo), each
// with an NTX and a CDX index. A record the application writes keeps both
// kinds of index, and each table reads the memo file of its own form.
TEST_F(WorkAreaTest, EachTableOpensOnceAndAnEditKeepsBothKindsOfIndex) {
  struct Case {
    const char* table;
    const char* memo;
    const char* cdx;  // the fixture CDX, or null: one is made beside the table
    engine::Config family;
  };
  for (const Case& c : {Case{"FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX", engine::Config::foxpro},
                        Case{"CUST.DBF", "CUST.DBT", nullptr, engine::Config::clipper}}) {
    SCOPED_TRACE(c.table);
    Open(c.table, {c.memo});
    ASSERT_EQ(list_.code().data_list.count, 1);
    engine::DBDDATA* data = list_.data_table();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->family, c.family);
    EXPECT_GE(data->memo.file.handle, 0);
    ASSERT_TRUE(OpenIndex("CUSTNAME.NTX", true));
    if (c.cdx) {
      ASSERT_TRUE(OpenIndex(c.cdx, false));
    } else {
      const QString cdx = QFileInfo(list_.path).absolutePath() + QStringLiteral("/CUSTX.CDX");
      const QByteArray name = QFile::encodeName(cdx);
      engine::DBTGINFO info{"NAME", "NAME", nullptr, 0, 0};
      engine::DBIINDEX* made = engine::dbIcreate_cdx(data, name.constData(), &info, nullptr);
      ASSERT_NE(made, nullptr);
      ASSERT_EQ(engine::dbIclose(made), 0);
      ASSERT_TRUE(list_.OpenIndexFile(cdx, ::open(name.constData(), O_RDWR), false));
    }
    ASSERT_EQ(list_.indexes->size(), 2u);
    EXPECT_EQ(list_.code().data_list.count, 1);

    QByteArray record;
    ASSERT_TRUE(app::ReadRecordBytes(list_, 3, &record).isEmpty());
    record.replace(1, 20, QByteArray("Zebediah").leftJustified(20, ' '));
    ASSERT_TRUE(app::WriteRecord(list_, 3, app::RecordChange{record, {}}).ok());
    for (const app::CWorkAreaIndex& entry : *list_.indexes) {
      for (engine::DBTGTAG* tag = engine::dbIfirst_tag(entry.index); tag;
           tag = engine::dbDtag_next(data, tag)) {
        if (tag->index != entry.index) break;
        engine::DBTGCHECK check{};
        EXPECT_EQ(engine::dbTgcheck(tag, &check), 0) << tag->name << ": " << (check.shown ? check.lines[0].text : "");
      }
    }
    engine::DBTGTAG* ntx = list_.indexes->front().tag;
    char key[] = "Zebediah";
    ASSERT_EQ(engine::dbTgseek(ntx, key, 8), 0);
    EXPECT_EQ(engine::dbTgrecno(ntx), 3);
    ASSERT_EQ(engine::dbDunlock_indexes(data), 0);
  }
  EXPECT_EQ(list_.GetCount(), 2);
  EXPECT_EQ(list_.code().data_list.count, 1);
}

}  // namespace
}  // namespace zephol::apptest
