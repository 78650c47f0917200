// Pack and Zap through their dialogs: the table on disk after OK, the work
// area's indexes rebuilt and still open, the progress drawn, Cancel
// changing nothing, and a table another program holds left alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>

#include <cstring>
#include <vector>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/dialogs/pack_box.h"
#include "app/dialogs/percent_bar.h"
#include "app/dialogs/structure_dialog.h"
#include "app/dialogs/zap_box.h"
#include "app/data/record_writer.h"
#include "app/shell/main_frame.h"
#include "app/platform/controls.h"
#include "engine/core/bytes.h"
#include "harness/app_harness.h"
#include "support/expected.h"

namespace zephol::apptest {
namespace {

using app::CFieldList;
using app::CPackBox;
using app::CZapBox;

class PackBoxTest : public ::testing::Test {
 protected:
  QString Open(const std::string& table, std::initializer_list<const char*> companions) {
    return OpenFixtureTable(prompts_, fixtures_, list_, table, companions);
  }
  void OpenIndex(const char* name, bool clipper) {
    prompts_.QueueFile(fixtures_.Path(QString::fromLatin1(name)));
    const app::ChosenIndex chosen = app::ChooseIndexFile(nullptr, list_, clipper);
    ASSERT_FALSE(chosen.title.isEmpty());
    ASSERT_TRUE(list_.OpenIndexFile(chosen.path, chosen.handle, clipper)) << name;
  }
  // Keys of the controlling tag, counted from the top.
  long ControllingKeys() {
    engine::DBTGTAG* tag = list_.ControllingTag();
    if (!tag || engine::dbTgtop(tag) != 0) return -1;
    long n = 0;
    while (engine::dbTgrecno(tag) > 0) {
      ++n;
      if (engine::dbTgskip(tag, 1) != 1) break;
    }
    return n;
  }
  // Runs a dialog and clicks button `id` once it is up.
  template <typename Box>
  int Run(Box& box, int id, const QString& snap) {
    OnModal([&](QDialog* d) {
      ProcessEvents();
      Snap(d, snap);
      QTest::mouseClick(app::FindControl<QPushButton>(d, id), Qt::LeftButton);
    });
    return box.DoModal();
  }
  uint32_t HeaderCount(const QString& path) {
    const QByteArray bytes = ReadAll(path);
    return engine::dbBget32le(reinterpret_cast<const uint8_t*>(bytes.constData()) + 4);
  }

  ScriptedPrompts prompts_;
  FixtureDir fixtures_;
  app::CWorkAreaList list_;
};

TEST_F(PackBoxTest, PackRemovesDeletedRecordsAndRebuildsTheNtxIndex) {
  const QString path = Open("CUST.DBF", {"CUST.DBT", "CUSTNAME.NTX"});
  const QByteArray before = ReadAll(path);
  OpenIndex("CUSTNAME.NTX", true);
  CFieldList fields;
  CPackBox box(&list_, &fields, nullptr);
  EXPECT_EQ(Run(box, CPackBox::IDC_OK, QStringLiteral("pack")), 1);
  EXPECT_EQ(box.processing_bar()->percent(), 100);
  EXPECT_EQ(box.reindexing_bar()->percent(), 100);
  EXPECT_FALSE(app::FindControl<QFrame>(&box, CPackBox::IDC_FRAME)->isHidden());
  Snap(&box, QStringLiteral("after"));
  EXPECT_EQ(list_.record_count, 55);
  EXPECT_EQ(list_.current_record, 1);
  EXPECT_EQ(HeaderCount(path), 55u);
  EXPECT_EQ(ReadAll(fixtures_.Path(QStringLiteral("CUST.BAK"))), before);
  EXPECT_TRUE(QFile::exists(fixtures_.Path(QStringLiteral("CUST.TBK"))));
  ASSERT_EQ(list_.indexes->size(), 1u);
  EXPECT_EQ(ControllingKeys(), 55);
  // The table was named before and the end is announced.
  EXPECT_EQ(app::FindControl<QLabel>(&box, CPackBox::IDC_TABLE)->text(), QStringLiteral("CUST.DBF, 60 records"));
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("CUST.DBF is packed: 55 of its 60 records are kept."));
}

TEST_F(PackBoxTest, PackKeepsTheFoxProTableAndRebuildsItsCdx) {
  const QString path = Open("FOXCUST.DBF", {"FOXCUST.FPT", "FOXCUST.CDX"});
  const QByteArray before = ReadAll(path);
  OpenIndex("FOXCUST.CDX", false);
  const std::string tag = list_.ControllingTag()->name;
  // The tag the entry holds (its FOR condition is AGE > 30) keeps the
  // undeleted records that pass it.
  ASSERT_EQ(tag, "AGE30");
  auto expected = test::loadExpectedTable(test::expectedPath("FOXCUST.DBF"));
  ASSERT_TRUE(expected);
  long passing = 0;
  for (const test::ExpectedRecord& r : expected->records) passing += r.flag != '*' && std::stoi(r.values[2]) > 30;
  CFieldList fields;
  CPackBox box(&list_, &fields, nullptr);
  EXPECT_EQ(Run(box, CPackBox::IDC_OK, QStringLiteral("pack")), 1);
  const QByteArray after = ReadAll(path);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after.mid(8, 250), before.mid(8, 250));
  EXPECT_EQ(list_.record_count, 55);
  EXPECT_EQ(list_.ControllingTag()->name, tag);
  EXPECT_EQ(ControllingKeys(), passing);
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("FOXCUST.DBF is packed: 55 of its 60 records are kept."));
}

TEST_F(PackBoxTest, ZapEmptiesTheTableAndKeepsBackups) {
  const QString path = Open("CUST.DBF", {"CUST.DBT", "CUSTNAME.NTX"});
  const QByteArray memo = ReadAll(fixtures_.Path(QStringLiteral("CUST.DBT")));
  OpenIndex("CUSTNAME.NTX", true);
  CFieldList fields;
  CZapBox box(&list_, &fields, nullptr);
  EXPECT_EQ(Run(box, CZapBox::IDC_OK, QStringLiteral("zap")), 1);
  EXPECT_EQ(list_.record_count, 0);
  EXPECT_EQ(HeaderCount(path), 0u);
  EXPECT_EQ(ReadAll(path).size(), 258 + 1);
  EXPECT_EQ(ReadAll(fixtures_.Path(QStringLiteral("CUST.TBK"))), memo);
  EXPECT_EQ(ControllingKeys(), 0);
  EXPECT_EQ(app::FindControl<QLabel>(&box, CZapBox::IDC_TABLE)->text(), QStringLiteral("CUST.DBF, 60 records"));
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("CUST.DBF is zapped: its 60 records are removed."));
}

// Enter in Zap answers Cancel: the default button is never the one that
// empties the table.
TEST_F(PackBoxTest, ZapsDefaultIsCancel) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  const QByteArray before = ReadAll(path);
  CFieldList fields;
  CZapBox box(&list_, &fields, nullptr);
  OnModal([&](QDialog* d) {
    ProcessEvents();
    EXPECT_TRUE(app::FindControl<QPushButton>(d, CZapBox::IDC_CANCEL)->isDefault());
    EXPECT_FALSE(app::FindControl<QPushButton>(d, CZapBox::IDC_OK)->isDefault());
    QTest::keyClick(d, Qt::Key_Return);
  });
  EXPECT_EQ(box.DoModal(), 2);
  EXPECT_EQ(ReadAll(path), before);
}

// A damaged table (its header promises more records than the file holds)
// opens read-only with the reason on the status line; Pack, Zap and Modify
// Structure refuse it with the reason and leave the file as it is.
TEST_F(PackBoxTest, AShortTableOpensReadOnlyAndIsNotRewritten) {
  fixtures_.Copy("CUST.DBT");
  const QString path = fixtures_.Copy("CUST.DBF");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(258 + 40 * 68));  // 40 of the 60 records
  }
  const QByteArray before = ReadAll(path);
  prompts_.QueueFile(path);
  CFieldList opened;
  app::OpenDatabase(nullptr, true, list_, opened);
  ASSERT_EQ(list_.path, path);
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_TRUE(prompts_.boxes()[0].text.endsWith(QStringLiteral(
      "opened read-only until it is repaired (zephol-tool check --repair CUST.DBF sets the count right after "
      "keeping a copy of the table).")))
      << prompts_.boxes()[0].text.toStdString();
  EXPECT_EQ(list_.read_only, QStringLiteral("damaged: the header promises 60 records, the file holds 40"));
  EXPECT_EQ(app::SharingNote(list_), QStringLiteral("read only: damaged: the header promises 60 records, the file holds 40"));
  EXPECT_FALSE(app::SetDeletionMark(list_, 1, true).ok());

  const QString refusal =
      QStringLiteral("CUST.DBF may only be read (damaged: the header promises 60 records, the file holds 40): it is "
                     "not changed.");
  auto refused = [&](app::CDialog& dialog) {
    prompts_.Clear();
    EXPECT_EQ(dialog.DoModal(), 1);  // ends as it opens
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].text, refusal);
  };
  CFieldList a, b, c;
  CPackBox pack(&list_, &a, nullptr);
  refused(pack);
  CZapBox zap(&list_, &b, nullptr);
  refused(zap);
  app::CStructureDialog structure(nullptr, false, &c, &list_);
  refused(structure);
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_FALSE(QFile::exists(fixtures_.Path(QStringLiteral("CUST.BAK"))));
}

// A Visual FoxPro table with an integer and a date-time field (built here):
// it opens read-only with the reason on the status line, the browse shows
// its values as text, and Pack and a deletion mark leave the file as it is.
TEST_F(PackBoxTest, ATableOfTypesZepholOnlyReadsOpensReadOnly) {
  const QString path = fixtures_.Path(QStringLiteral("VFP.DBF"));
  QByteArray bytes(32, '\0');
  bytes[0] = 0x30;
  bytes[4] = 1;
  auto descriptor = [](const char* name, char type) {
    QByteArray d(32, '\0');
    d.replace(0, static_cast<qsizetype>(std::strlen(name)), name);
    d[11] = type;
    d[16] = type == 'I' ? 4 : type == 'V' ? 3 : 8;
    return d;
  };
  // The form edits I and T; a varchar it only reads.
  bytes += descriptor("ID", 'I') + descriptor("STAMP", 'T') + descriptor("CODE", 'V') + '\x0D' + QByteArray(263, '\0');
  engine::dbBput16le(bytes.data() + 8, static_cast<uint16_t>(bytes.size()));
  engine::dbBput16le(bytes.data() + 10, 16);
  // ID 7, STAMP 2022-04-10 01:00:00 (Julian day 2459680, 3600000 ms), CODE "abc".
  bytes += QByteArray(" \x07\0\0\0\x20\x88\x25\0\x80\xee\x36\0abc\x1a", 17);
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  prompts_.QueueFile(path);
  CFieldList opened;
  app::OpenDatabase(nullptr, true, list_, opened);
  ASSERT_EQ(list_.path, path);
  EXPECT_EQ(app::SharingNote(list_),
            QStringLiteral("read only: it has field types Zephol reads but does not write"));
  const std::vector<app::RecordField> fields = app::SplitRecord(list_.layout, bytes.mid(list_.layout.head.header_length, 16));
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].display, QByteArray("7"));
  EXPECT_EQ(fields[1].display, QByteArray("2022-04-10T01:00:00"));
  EXPECT_FALSE(app::SetDeletionMark(list_, 1, true).ok());
  CFieldList a;
  CPackBox pack(&list_, &a, nullptr);
  prompts_.Clear();
  EXPECT_EQ(pack.DoModal(), 1);
  EXPECT_EQ(ReadAll(path), bytes);
}

TEST_F(PackBoxTest, CancelChangesNothing) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  const QByteArray before = ReadAll(path);
  {
    CFieldList fields;
    CPackBox box(&list_, &fields, nullptr);
    EXPECT_EQ(Run(box, CPackBox::IDC_CANCEL, QStringLiteral("pack")), 2);
  }
  {
    CFieldList fields;
    CZapBox box(&list_, &fields, nullptr);
    EXPECT_EQ(Run(box, CZapBox::IDC_CANCEL, QStringLiteral("zap")), 2);
  }
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_FALSE(QFile::exists(fixtures_.Path(QStringLiteral("CUST.BAK"))));
  EXPECT_EQ(list_.record_count, 60);
}

TEST_F(PackBoxTest, NoTableChosenClosesTheDialog) {
  CFieldList fields;
  CPackBox box(&list_, &fields, nullptr);
  EXPECT_EQ(box.DoModal(), 1);  // the file dialog was cancelled
  EXPECT_EQ(prompts_.file_dialogs(), 1);
}

TEST_F(PackBoxTest, RefusedWhileAnotherProgramHasTheTable) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  const QByteArray before = ReadAll(path);
  const int other = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  CFieldList fields;
  CZapBox box(&list_, &fields, nullptr);
  EXPECT_EQ(Run(box, CZapBox::IDC_OK, QStringLiteral("zap")), 1);
  ::close(other);
  EXPECT_EQ(ReadAll(path), before);
  ASSERT_FALSE(prompts_.boxes().empty());
  EXPECT_TRUE(prompts_.boxes().back().text.contains(QStringLiteral("Another program has this table open")));
  EXPECT_EQ(list_.record_count, 60);
  EXPECT_TRUE(list_.HasCurrent());
}

}  // namespace
}  // namespace zephol::apptest
