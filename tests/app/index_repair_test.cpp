// The offer made for a damaged index: a record write that meets a damaged
// tree names the index and offers "Rebuild it now"; after the rebuild the
// index is sound and the write goes through, and while it is refused the
// table is not written. An index whose header is damaged is offered to be
// created again from its stored key expression.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include "app/data/index_health.h"
#include "app/data/record_layer.h"
#include "app/data/record_writer.h"
#include "app/data/work_area.h"
#include "app/dialogs/index_repair_offer.h"
#include "app/dialogs/write_report.h"
#include "engine/core/bytes.h"
#include "engine/core/rewrite_intent.h"
#include "engine/index/index.h"
#include "harness/app_harness.h"
#include "support/index_verdict.h"

namespace zephol::apptest {
namespace {

using app::CWorkAreaList;
using app::IDNO;
using app::IDOK;
using app::IDYES;

class IndexRepairOffer : public ::testing::Test {
 protected:
  void SetUp() override { app::InstallIndexRepairOffer(); }
  void TearDown() override { app::InstallIndexRepairHandlers({}); }

  void Open() {
    fixtures_.Copy("CUST.DBT");
    const QString path = fixtures_.Copy("CUST.DBF");
    prompts_.QueueFile(path);
    app::CFieldList fields;
    app::OpenDatabase(nullptr, true, list_, fields);
    ASSERT_EQ(list_.path, path);
  }
  // CUSTNAME.NTX with `damage` applied, opened as the index dialog does.
  bool OpenDamaged(void (*damage)(QByteArray&)) {
    const QString path = fixtures_.Copy("CUSTNAME.NTX");
    QByteArray bytes = ReadAll(path);
    damage(bytes);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    return list_.OpenIndexFile(path, ::open(QFile::encodeName(path).constData(), O_RDWR), true);
  }
  // Writes record 3 back with a new name, reporting as the dialogs do.
  bool Rename(const char* name) {
    QByteArray record;
    EXPECT_TRUE(app::ReadRecordBytes(list_, 3, &record).isEmpty());
    record.replace(1, 20, QByteArray(name).leftJustified(20, ' '));
    return app::ReportWrite(nullptr, app::WriteRecord(list_, 3, app::RecordChange{record, {}}));
  }
  // Every record number of the NTX entry's tag in order; empty on any fault.
  std::vector<long> Walk() {
    std::vector<long> out;
    engine::DBTGTAG* tag = (*list_.indexes)[0].tag;
    if (engine::dbTgtop(tag) != 0) {
      ADD_FAILURE() << "top fails: " << list_.code().error_code;
      return {};
    }
    for (long r; (r = engine::dbTgrecno(tag)) > 0;) {
      out.push_back(r);
      if (engine::dbTgskip(tag, 1) != 1) break;
    }
    engine::dbDunlock_indexes(list_.data_table());
    return out;
  }
  // The record a seek of `key` lands on.
  long Seek(const char* key) {
    engine::DBTGTAG* tag = (*list_.indexes)[0].tag;
    QByteArray k(key);
    const int rc = engine::dbTgseek(tag, k.data(), static_cast<int>(k.size()));
    const long r = rc == 0 ? engine::dbTgrecno(tag) : -1;
    engine::dbDunlock_indexes(list_.data_table());
    return r;
  }
  bool Shown(const QString& text) const { return Box(text) != nullptr; }
  const ShownBox* Box(const QString& text) const {
    for (const ShownBox& b : prompts_.boxes())
      if (b.text.contains(text)) return &b;
    return nullptr;
  }

  ScriptedPrompts prompts_;
  FixtureDir fixtures_;
  CWorkAreaList list_;
};

// The root page's key count made larger than a page holds.
void BreakTree(QByteArray& f) {
  engine::dbBput16le(reinterpret_cast<uint8_t*>(f.data()) + engine::dbBget32le(f.constData() + 4), 999);
}

TEST_F(IndexRepairOffer, AWriteThatMeetsADamagedTreeOffersTheRebuild) {
  Open();
  ASSERT_TRUE(OpenDamaged(&BreakTree));
  const QByteArray table_before = ReadAll(list_.path);

  // Declined: the index stays known broken and the table is not written.
  prompts_.QueueAnswer(IDOK);  // the engine's report of the damage
  prompts_.QueueAnswer(IDOK);  // "Record Not Written"
  prompts_.QueueAnswer(IDNO);  // "Rebuild it now?"
  EXPECT_FALSE(Rename("Aardvark"));
  const ShownBox* offer = Box(QStringLiteral("The index CUSTNAME.NTX is damaged.\n\nRebuild it now?"));
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->default_answer, IDNO);  // Enter does not rebuild
  EXPECT_TRUE(app::CurrentIndexBroken(list_));
  prompts_.Clear();
  EXPECT_FALSE(Rename("Aardvark"));
  EXPECT_TRUE(Shown(QStringLiteral("An index of this database is damaged: rebuild it first")));
  EXPECT_EQ(ReadAll(list_.path), table_before);

  // Accepted: rebuilt with progress, sound, and the write goes through.
  prompts_.Clear();
  prompts_.QueueAnswer(IDYES);
  ASSERT_TRUE(app::OfferRepairOfDamagedIndex(nullptr, list_));
  EXPECT_TRUE(Shown(QStringLiteral("Rebuild it now?")));
  EXPECT_FALSE(app::CurrentIndexBroken(list_));
  EXPECT_EQ(Walk().size(), 60u);
  prompts_.Clear();
  EXPECT_TRUE(Rename("Aardvark"));
  EXPECT_TRUE(prompts_.boxes().empty()) << prompts_.boxes().front().text.toStdString();
  EXPECT_EQ(Walk().size(), 60u);
  EXPECT_EQ(Seek("Aardvark"), 3);
}

// A leaf whose rightmost pointer names a page (another program follows
// it): the tag still walks from its first key to its last, but the offer's
// check finds the leaf, and the rebuild leaves the file sound.
TEST_F(IndexRepairOffer, TheOfferFindsALeafWithAChildPointer) {
  Open();
  ASSERT_TRUE(OpenDamaged([](QByteArray& f) {
    auto* b = reinterpret_cast<uint8_t*>(f.data());
    engine::dbBput32le(b + 1024 + engine::dbBget16le(b + 1024 + 2 + 2 * 32), 2048);
  }));
  EXPECT_EQ(Walk().size(), 60u);
  prompts_.QueueAnswer(IDYES);
  ASSERT_TRUE(app::OfferRepairOfDamagedIndex(nullptr, list_));
  EXPECT_TRUE(Shown(QStringLiteral("The index CUSTNAME.NTX is damaged.\n\nRebuild it now?")));
  prompts_.Clear();
  EXPECT_FALSE(app::OfferRepairOfDamagedIndex(nullptr, list_));
  EXPECT_TRUE(prompts_.boxes().empty());
  const test::IndexVerdict verdict = test::checkIndexFile(QFile::encodeName(list_.path).toStdString(),
                                                          QFile::encodeName(fixtures_.Path(QStringLiteral("CUSTNAME.NTX"))).toStdString());
  EXPECT_EQ(verdict.status, 0) << verdict.lines;
}

TEST_F(IndexRepairOffer, ADamagedHeaderIsCreatedAgainFromItsExpression) {
  Open();
  prompts_.QueueAnswer(IDOK);   // the engine's report
  prompts_.QueueAnswer(IDYES);  // create it again
  ASSERT_TRUE(OpenDamaged([](QByteArray& f) { engine::dbBput16le(reinterpret_cast<uint8_t*>(f.data()) + 14, 0); }));
  const ShownBox* offer = Box(QStringLiteral("Create it again from its key expression NAME?"));
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->default_answer, IDNO);
  ASSERT_EQ(list_.indexes->size(), 1u);
  EXPECT_EQ(Walk().size(), 60u);
  prompts_.Clear();
  EXPECT_TRUE(Rename("Aardvark"));
  EXPECT_EQ(Seek("Aardvark"), 3);
}

// An index that the table's mark names (a pack, zap or structure change
// cut short before it was rebuilt) is not used: the open offers its
// rebuild, default No; Yes rebuilds it and takes it off the mark, No closes
// it and the mark stays.
TEST_F(IndexRepairOffer, AnIndexAnInterruptedPackLeftStaleIsOfferedItsRebuild) {
  Open();
  const QString path = fixtures_.Copy("CUSTNAME.NTX");
  const QByteArray table = QFile::encodeName(list_.path), index = QFile::encodeName(path);
  const QString mark = QString(list_.path).replace(QStringLiteral(".DBF"), QStringLiteral(".ZIN"));
  engine::DBCCODE code{};
  engine::dbDinit_config(&code, engine::Config::clipper);
  ASSERT_EQ(engine::dbRintent_pending_add(&code, table.constData(), index.constData(), {}), 0);
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    prompts_.Clear();
    prompts_.QueueAnswer(IDOK);  // the engine's report
    prompts_.QueueAnswer(answer);
    const bool opened = list_.OpenIndexFile(path, ::open(index.constData(), O_RDWR), true);
    const ShownBox* offer = Box(QStringLiteral("was not rebuilt after the table was last packed, zapped or changed"));
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->default_answer, IDNO);
    EXPECT_EQ(opened, answer == IDYES);
    EXPECT_EQ(QFile::exists(mark), answer == IDNO);
  }
  ASSERT_EQ(list_.indexes->size(), 1u);
  EXPECT_EQ(Walk().size(), 60u);
  prompts_.Clear();
  EXPECT_TRUE(Rename("Aardvark"));
  EXPECT_EQ(Seek("Aardvark"), 3);
}

TEST_F(IndexRepairOffer, AnUnreadableExpressionClosesTheIndex) {
  Open();
  EXPECT_FALSE(OpenDamaged([](QByteArray& f) { f.fill('\0', 400); }));
  EXPECT_TRUE(Shown(QStringLiteral("its key expression cannot be read")));
  EXPECT_TRUE(list_.indexes->empty());
}

// An index met as damaged whose sound header describes keys of another
// length than its key gives here was built over another table: it is
// refused, never rebuilt from this one.
TEST_F(IndexRepairOffer, AnIndexOfAnotherTableIsNotOfferedARebuild) {
  Open();
  ASSERT_TRUE(OpenDamaged(&BreakTree));
  const QString path = (*list_.indexes)[0].file.path;
  // The same bytes, now describing keys of another length.
  QByteArray bytes = ReadAll(path);
  engine::dbBput16le(reinterpret_cast<uint8_t*>(bytes.data()) + 14, 15);
  engine::dbBput16le(reinterpret_cast<uint8_t*>(bytes.data()) + 12, 23);
  const int half = (1020 / (15 + 10) - 1) / 2;
  engine::dbBput16le(reinterpret_cast<uint8_t*>(bytes.data()) + 18, static_cast<uint16_t>(2 * half));
  engine::dbBput16le(reinterpret_cast<uint8_t*>(bytes.data()) + 20, static_cast<uint16_t>(half));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
  f.close();
  prompts_.Clear();
  prompts_.QueueAnswer(IDYES);
  EXPECT_FALSE(app::OfferIndexRebuild(nullptr, list_, 0));
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_TRUE(prompts_.boxes()[0].text.startsWith(
      QStringLiteral("The index CUSTNAME.NTX does not belong to the table CUST.DBF: its keys are 15 characters long")))
      << prompts_.boxes()[0].text.toStdString();
  EXPECT_EQ(ReadAll(path), bytes);
  EXPECT_TRUE(app::CurrentIndexBroken(list_));
}

}  // namespace
}  // namespace zephol::apptest
