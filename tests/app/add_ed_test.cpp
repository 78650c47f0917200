// The add/edit form driven as a user drives it: appending and editing in
// NTX and CDX tables, the bytes that land on disk, every open index against
// a fresh check, memo text in DBT and FPT files, the questions before
// unsaved changes are dropped, bad input, seek, the browse double-click,
// and a record another process holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

#include "app/data/navigation.h"
#include "app/data/record_layer.h"
#include "app/data/record_writer.h"
#include "app/data/work_area.h"
#include "app/dialogs/add_ed_box.h"
#include "app/dialogs/brow_box.h"
#include "app/dialogs/brow_dlg.h"
#include "app/dialogs/mem_edit_box.h"
#include "app/dialogs/seek_box.h"
#include "app/platform/controls.h"
#include "app/platform/prompts.h"
#include "app/shell/commands.h"
#include "app/shell/main_frame.h"
#include "engine/core/bytes.h"
#include "engine/engine.h"
#include "harness/app_harness.h"
#include "harness/form_test.h"
#include "support/expected.h"
#include "support/index_verdict.h"
#include "support/test_support.h"

namespace zephol::apptest {
namespace {

using app::AddEdState;
using app::CAddEdBox;
using app::CFieldEdit;
using app::CFieldList;
using app::CWorkAreaList;

// CUST.DBF and FOXCUST.DBF: NAME C20, CITY C15, AGE N3, AMOUNT N10.2, DUE D,
// PAID L, NOTES M.
enum Field { kName, kCity, kAge, kAmount, kDue, kPaid, kNotes };
constexpr int kHeaderLength = 258, kRecordLength = 68;

QByteArray RecordOnDisk(const QString& path, long recno) {
  return ReadAll(path).mid(kHeaderLength + (recno - 1) * kRecordLength, kRecordLength);
}

class AddEdTest : public FormTest {
 protected:
  // The engine's checker: the index's tree sound, every record's key present once and in order.
  static void ExpectIndexSound(const QString& table, const QString& index) {
    const test::IndexVerdict verdict = test::checkIndexFile(QFile::encodeName(table).toStdString(), QFile::encodeName(index).toStdString());
    EXPECT_EQ(verdict.status, 0) << index.toStdString() << "\n" << verdict.lines;
  }
  QByteArray MemoOf(long recno) {
    CFieldList fields;
    app::BuildFieldList(list_, fields);
    list_.current_record = static_cast<int32_t>(recno);
    EXPECT_EQ(app::ReadRecord(list_, fields), QString());
    return fields[kNotes].memo;
  }
};

TEST_F(AddEdTest, EditingInIndexOrderWritesTheRecordAndKeepsEveryNtx) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  ASSERT_TRUE(OpenIndex("CUSTNAME.NTX", true));
  ASSERT_TRUE(OpenIndex("CUSTCITY.NTX", true));
  long recno = 0;
  QByteArray old_name;
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    recno = form->state().current_record();
    old_name = form->state().fields()[kName].value;
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Add/Edit"));
    Type(form, kName, "Zed");
    Type(form, kCity, "Aachen");
    Type(form, kDue, "07041976");
    Type(form, kPaid, "y");
    EXPECT_EQ(Editor(form, kDue)->text(), QStringLiteral("07/04/1976"));
    Snap(form, QStringLiteral("form"));
    Press(form, CAddEdBox::IDC_SAVE);
  });
  ASSERT_GT(recno, 0);
  const QByteArray record = RecordOnDisk(path, recno);
  EXPECT_EQ(record.mid(1, 20), ("Zed" + old_name.mid(3)).leftJustified(20, ' ', true));
  EXPECT_EQ(record.mid(21, 6), QByteArray("Aachen"));
  EXPECT_EQ(record.mid(49, 8), QByteArray("19760704"));
  EXPECT_EQ(record.mid(57, 1), QByteArray("Y"));
  EXPECT_TRUE(prompts_.boxes().empty());
  list_.ClearSelection();  // the engine writes what it holds
  ExpectIndexSound(path, fixtures_.Path(QStringLiteral("CUSTNAME.NTX")));
  ExpectIndexSound(path, fixtures_.Path(QStringLiteral("CUSTCITY.NTX")));
}

TEST_F(AddEdTest, AppendingToAFoxProTableKeepsItsProductionCdxAnNtxAndItsFptMemo) {
  const QString path = Open("FOXCUST.DBF", {"FOXCUST.FPT", "FOXCUST.CDX"});
  ASSERT_NE(list_.production_index(), nullptr) << "the header names a production CDX";
  ASSERT_TRUE(OpenIndex("CUSTNAME.NTX", true));
  Form(AddEdState::kAppend, [&](CAddEdBox* form) {
    EXPECT_TRUE(form->state().is_new());
    EXPECT_EQ(form->state().current_record(), 61);
    Type(form, kName, "Newcomer");
    Type(form, kAge, "42");
    Type(form, kDue, "12312024");
    TypeMemo(form, kNotes, {QStringLiteral("First line"), QStringLiteral("Second line")});
    Press(form, CAddEdBox::IDC_SAVE);
  });
  EXPECT_EQ(list_.record_count, 61);
  const QByteArray file = ReadAll(path);
  ASSERT_EQ(file.size(), kHeaderLength + 61 * kRecordLength + 1);
  EXPECT_EQ(file.back(), '\x1a');
  EXPECT_EQ(engine::dbBget32le(file.constData() + 4), 61u);
  const QByteArray record = RecordOnDisk(path, 61);
  EXPECT_EQ(record.mid(0, 21), QByteArray(" Newcomer            "));
  EXPECT_EQ(record.mid(36, 3), QByteArray(" 42"));  // typed over "  0": the number typed
  EXPECT_EQ(record.mid(49, 8), QByteArray("20241231"));
  EXPECT_EQ(MemoOf(61), QByteArray("First line\r\nSecond line"));
  list_.ClearSelection();
  ExpectIndexSound(path, fixtures_.Path(QStringLiteral("FOXCUST.CDX")));
  ExpectIndexSound(path, fixtures_.Path(QStringLiteral("CUSTNAME.NTX")));
}

TEST_F(AddEdTest, AMemoEditedInADbtTableReadsBack) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    EXPECT_EQ(form->state().current_record(), 1);
    TypeMemo(form, kNotes, {QStringLiteral("Changed text")});
    Press(form, CAddEdBox::IDC_SAVE);
  });
  EXPECT_EQ(MemoOf(1), QByteArray("Changed text"));
  EXPECT_EQ(MemoOf(2).left(12), QByteArray("Rec 2 line 1"));
  EXPECT_EQ(RecordOnDisk(path, 2), RecordOnDisk(fixtures_.Path(QStringLiteral("CUST.DBF")), 2));
}

TEST_F(AddEdTest, UnsavedChangesAreNeverDroppedWithoutAsking) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  const QByteArray original = ReadAll(path);
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    Type(form, kName, "Q");
    prompts_.QueueAnswer(app::IDCANCEL);
    Press(form, CAddEdBox::IDC_NEXT);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("Save changes to this record?"));
    EXPECT_EQ(form->state().current_record(), 1);  // Cancel: stays, text kept
    EXPECT_TRUE(Editor(form, kName)->text().startsWith(QLatin1Char('Q')));

    prompts_.QueueAnswer(app::IDNO);
    Press(form, CAddEdBox::IDC_NEXT);
    EXPECT_EQ(form->state().current_record(), 2);  // No: dropped
    EXPECT_EQ(ReadAll(path), original);

    Type(form, kName, "R");
    prompts_.QueueAnswer(app::IDYES);
    Press(form, CAddEdBox::IDC_PREVIOUS);
    EXPECT_EQ(form->state().current_record(), 1);  // Yes: saved, then moved
    prompts_.Clear();
    Press(form, CAddEdBox::IDC_PREVIOUS);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("Beginning Of File"));
    EXPECT_EQ(prompts_.boxes()[0].caption, QStringLiteral("ADDED Help"));
    Press(form, CAddEdBox::IDC_CANCEL);  // nothing changed: no question
  });
  EXPECT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_EQ(RecordOnDisk(path, 2).mid(1, 1), QByteArray("R"));
  EXPECT_EQ(RecordOnDisk(path, 1), original.mid(kHeaderLength, kRecordLength));
}

TEST_F(AddEdTest, AnImpossibleDateIsRefusedAndNothingIsWritten) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  const QByteArray original = ReadAll(path);
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    Type(form, kDue, "02302024");
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("Invalid Date"));
    EXPECT_EQ(prompts_.boxes()[0].caption, QStringLiteral("ERROR"));
    EXPECT_EQ(Editor(form, kDue)->text(), QStringLiteral("02/30/2024"));  // kept for correction
    Press(form, CAddEdBox::IDC_SAVE);
    ASSERT_EQ(prompts_.boxes().size(), 2u);
    EXPECT_EQ(prompts_.boxes()[1].text, QStringLiteral("Invalid Date: DUE"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(ReadAll(path), original);
    // Corrected, it saves.
    Editor(form, kDue)->setFocus();
    QTest::keyClick(Editor(form, kDue), Qt::Key_Left);
    for (int i = 0; i < 9; ++i) QTest::keyClick(Editor(form, kDue), Qt::Key_Left);
    QTest::keyClicks(Editor(form, kDue), QStringLiteral("0228"));
    Press(form, CAddEdBox::IDC_SAVE);
  });
  EXPECT_EQ(RecordOnDisk(path, 1).mid(49, 8), QByteArray("20240228"));
}

TEST_F(AddEdTest, SeekFindsAKeyAndSaysWhenItDoesNot) {
  Open("CUST.DBF", {"CUST.DBT"});
  ASSERT_TRUE(OpenIndex("CUSTNAME.NTX", true));
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    OnModal([](QDialog* d) {
      EXPECT_EQ(d->windowTitle(), QStringLiteral("Input Box For Seek Variable"));
      QTest::keyClicks(app::FindControl<QLineEdit>(d, app::CSeekBox::IDC_KEY), QStringLiteral("Wood"));
      Snap(d, QStringLiteral("seek"));
      Press(d, app::CSeekBox::IDC_OK);
    });
    Press(form, CAddEdBox::IDC_SEEK);
    EXPECT_EQ(form->state().current_record(), 7);
    EXPECT_TRUE(form->state().deleted());
    EXPECT_TRUE(app::FindControl<QLabel>(form, CAddEdBox::IDC_DELETED)->isVisible());

    OnModal([](QDialog* d) {
      QTest::keyClicks(app::FindControl<QLineEdit>(d, app::CSeekBox::IDC_KEY), QStringLiteral("Wooden"));
      Press(d, app::CSeekBox::IDC_OK);
    });
    Press(form, CAddEdBox::IDC_SEEK);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("Not Found"));
    EXPECT_EQ(prompts_.boxes()[0].caption, QStringLiteral("Seek Help"));
    EXPECT_EQ(form->state().current_record(), 7);
    Press(form, CAddEdBox::IDC_CANCEL);
  });
}

TEST_F(AddEdTest, ADoubleClickInBrowseEditsThatRowAndBrowseShowsTheSavedValues) {
  Open("CUST.DBF", {"CUST.DBT"});
  app::SetBrowseEditForm(app::EditFromBrowse);
  CFieldList fields;
  app::CBrowDlg dialog(nullptr, &list_, &fields, 0);
  OnModal([&](QDialog* d) {
    auto* browse = static_cast<app::CBrowDlg*>(d);
    app::CBrowBox* grid = browse->grid();
    ASSERT_NE(grid, nullptr);
    ProcessEvents();
    OnModal([&](QDialog* f) {
      auto* form = static_cast<CAddEdBox*>(f);
      EXPECT_EQ(form->state().current_record(), 3);
      Type(form, kName, "Xavier ");
      Press(form, CAddEdBox::IDC_SAVE);
    });
    const int line = grid->viewport()->height() / std::max(1, grid->rows_per_page());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(4, 2 * line + line / 2));
    EXPECT_TRUE(grid->table()->CellBytes(2, 1).startsWith("Xavier ")) << grid->table()->CellBytes(2, 1).toStdString();
    Press(d, app::CBrowDlg::IDC_OK);
  });
  dialog.DoModal();
  app::SetBrowseEditForm(nullptr);
}

// A second process holds a lock of the engine: `take` runs there on the
// table opened in the Clipper configuration and returns 0 once it holds it.
class LockHolder {
 public:
  LockHolder(const QString& path, const std::function<int(engine::DBDDATA*)>& take) {
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      engine::DBCCODE code{};
      clipper::dbDinit(&code);
      code.auto_open = 0;
      const QByteArray name = QFile::encodeName(path);
      const int fd = ::open(name.constData(), O_RDWR);
      engine::DBDDATA* data = engine::dbDopen(&code, name.constData(), fd);
      const char ok = data && take(data) == 0 ? 'L' : 'x';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(done[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    done_ = done[1];
    char c = 0;
    locked_ = ::read(ready[0], &c, 1) == 1 && c == 'L';
    ::close(ready[0]);
  }
  ~LockHolder() { Release(); }
  // The other process ends, and its locks go with it.
  void Release() {
    if (pid_ <= 0) return;
    ::close(done_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  bool locked() const { return locked_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
  bool locked_ = false;
};

TEST_F(AddEdTest, ARecordAnotherProcessHoldsIsNotWritten) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  const QByteArray original = ReadAll(path);
  {
    LockHolder other(path, [](engine::DBDDATA* data) { return engine::dbDlock(data, 1); });
    ASSERT_TRUE(other.locked());
    const QString holder = QStringLiteral("process %1").arg(other.pid());
    Form(AddEdState::kEdit, [&](CAddEdBox* form) {
      // Editing asks first; the user edits anyway.
      prompts_.QueueAnswer(app::IDNO);
      Type(form, kName, "Blocked");
      ASSERT_EQ(prompts_.boxes().size(), 1u);
      EXPECT_EQ(prompts_.boxes()[0].caption, QStringLiteral("Record In Use"));
      EXPECT_TRUE(prompts_.boxes()[0].text.contains(holder)) << prompts_.boxes()[0].text.toStdString();
      Press(form, CAddEdBox::IDC_SAVE);
      ASSERT_EQ(prompts_.boxes().size(), 2u);
      EXPECT_TRUE(prompts_.boxes()[1].text.startsWith(QStringLiteral("Record is in use by another user (") + holder));
      EXPECT_TRUE(form->isVisible());
      // Delete/Recall offers to wait; not waiting changes nothing.
      prompts_.QueueAnswer(app::IDNO);
      Press(form, CAddEdBox::IDC_DELETE_RECALL);
      ASSERT_EQ(prompts_.boxes().size(), 3u);
      EXPECT_EQ(prompts_.boxes()[2].caption, QStringLiteral("Record In Use"));
      EXPECT_TRUE(prompts_.boxes()[2].text.startsWith(QStringLiteral("Record is in use by another user (") + holder));
      EXPECT_FALSE(form->state().deleted());
      prompts_.QueueAnswer(app::IDNO);
      Press(form, CAddEdBox::IDC_CANCEL);
    });
    // Delete/Recall in Browse is refused the same way.
    prompts_.Clear();
    CFieldList fields;
    app::CBrowDlg browse(nullptr, &list_, &fields, 0);
    OnModal([&](QDialog* d) {
      ProcessEvents();
      EXPECT_EQ(list_.current_record, 1);
      prompts_.QueueAnswer(app::IDNO);
      Press(d, app::CBrowDlg::IDC_DELETE_RECALL);
      ASSERT_EQ(prompts_.boxes().size(), 1u);
      EXPECT_EQ(prompts_.boxes()[0].caption, QStringLiteral("Record In Use"));
      EXPECT_TRUE(prompts_.boxes()[0].text.startsWith(QStringLiteral("Record is in use by another user (") + holder))
          << prompts_.boxes()[0].text.toStdString();
      Press(d, app::CBrowDlg::IDC_OK);
    });
    browse.DoModal();
    EXPECT_EQ(ReadAll(path), original);
  }
  // Once the other process lets go, the same save works.
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    Type(form, kName, "Free");
    Press(form, CAddEdBox::IDC_SAVE);
  });
  EXPECT_EQ(RecordOnDisk(path, 1).mid(1, 4), QByteArray("Free"));
}

// Another process's lock of record 1, tried once (0 when it could be had).
int TryRecordOne(engine::DBDDATA* data) {
  data->code->lock_wait = 0;
  return engine::dbDlock(data, 1);
}

// What another program does when it saves record 1: its CITY becomes `city`.
void OtherProgramWritesCity(const QString& path, const char* city) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.seek(kHeaderLength + 1 + 20));
  ASSERT_EQ(file.write(QByteArray(city).leftJustified(15, ' ')), 15);
}

TEST_F(AddEdTest, EditingHoldsTheRecordUntilItIsSaved) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    ASSERT_EQ(form->state().current_record(), 1);
    EXPECT_TRUE(LockHolder(path, TryRecordOne).locked()) << "nothing typed: nothing held";
    Type(form, kName, "Alma");
    EXPECT_TRUE(prompts_.boxes().empty());
    EXPECT_TRUE(form->state().held());
    EXPECT_FALSE(LockHolder(path, TryRecordOne).locked()) << "another writer must wait";
    Press(form, CAddEdBox::IDC_SAVE);
  });
  EXPECT_TRUE(LockHolder(path, TryRecordOne).locked());
  EXPECT_EQ(RecordOnDisk(path, 1).mid(1, 4), QByteArray("Alma"));
}

TEST_F(AddEdTest, ASaveNeverUndoesAChangeAnotherProgramMadeMeanwhile) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  const QByteArray original = RecordOnDisk(path, 1);
  // B holds record 1 while A starts editing it; A edits anyway, B saves
  // TOWN=Bergen and lets go; A saves its NAME.
  struct Case {
    int answer;                 // to "Record Changed"
    const char* name_on_disk;   // what is stored afterwards
    const char* city_on_disk;
    bool form_open;             // the form stays after Save
  };
  const Case cases[] = {
      {app::IDYES, nullptr, "Bergen", true},   // reload: nothing is lost
      {app::IDOK, nullptr, "Bergen", true},    // the default is reload too
      {app::IDCANCEL, nullptr, "Bergen", true},
      {app::IDNO, "Alma", nullptr, false},     // overwrite, as asked
  };
  for (const Case& c : cases) {
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      ASSERT_TRUE(file.seek(kHeaderLength));
      ASSERT_EQ(file.write(original), kRecordLength);
    }
    prompts_.Clear();
    LockHolder other(path, [](engine::DBDDATA* data) { return engine::dbDlock(data, 1); });
    ASSERT_TRUE(other.locked());
    Form(AddEdState::kEdit, [&](CAddEdBox* form) {
      prompts_.QueueAnswer(app::IDNO);  // edit without waiting
      Type(form, kName, "Alma");
      EXPECT_FALSE(form->state().held());
      OtherProgramWritesCity(path, "Bergen");
      other.Release();
      prompts_.QueueAnswer(c.answer);
      Press(form, CAddEdBox::IDC_SAVE);
      ASSERT_EQ(prompts_.boxes().size(), 2u);
      EXPECT_EQ(prompts_.boxes()[1].caption, QStringLiteral("Record Changed"));
      Snap(form, QStringLiteral("changed-on-disk"));
      EXPECT_EQ(form->isVisible(), c.form_open) << c.answer;
      if (c.form_open) {
        if (c.answer != app::IDCANCEL) {
          EXPECT_EQ(form->state().fields()[kCity].value.trimmed(), QByteArray("Bergen")) << "reloaded";
          EXPECT_EQ(Editor(form, kCity)->text().trimmed(), QStringLiteral("Bergen"));
          EXPECT_FALSE(form->state().changed());
        } else {
          EXPECT_TRUE(form->state().changed()) << "the changes are still there";
          prompts_.QueueAnswer(app::IDNO);  // to "Save changes to this record?"
        }
        Press(form, CAddEdBox::IDC_CANCEL);
      }
    });
    const QByteArray now = RecordOnDisk(path, 1);
    if (c.name_on_disk) EXPECT_EQ(now.mid(1, 4), QByteArray(c.name_on_disk)) << c.answer;
    else EXPECT_EQ(now.mid(1, 20), original.mid(1, 20)) << c.answer;
    EXPECT_EQ(now.mid(21, 15), c.city_on_disk ? QByteArray(c.city_on_disk).leftJustified(15, ' ') : original.mid(21, 15)) << c.answer;
  }
}

TEST_F(AddEdTest, WaitingForAHeldRecordTakesItOnceTheOtherLetsGo) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  LockHolder other(path, [](engine::DBDDATA* data) { return engine::dbDlock(data, 1); });
  ASSERT_TRUE(other.locked());
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    // The other process lets go while the form waits.
    QTimer::singleShot(300, [&] { other.Release(); });
    prompts_.QueueAnswer(app::IDYES);
    Type(form, kName, "W");
    ASSERT_GE(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].caption, QStringLiteral("Record In Use"));
    EXPECT_TRUE(form->state().held());
    EXPECT_FALSE(LockHolder(path, TryRecordOne).locked());
    Press(form, CAddEdBox::IDC_SAVE);
  });
  EXPECT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_EQ(RecordOnDisk(path, 1)[1], 'W');
}

TEST_F(AddEdTest, BrowseDeleteWaitsForAHeldRecordWhenAskedAndKeepsTheOthersChange) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  LockHolder other(path, [](engine::DBDDATA* data) { return engine::dbDlock(data, 1); });
  ASSERT_TRUE(other.locked());
  CFieldList fields;
  app::CBrowDlg browse(nullptr, &list_, &fields, 0);
  OnModal([&](QDialog* d) {
    ProcessEvents();
    // The other program saves its change and lets go while Browse waits.
    QTimer::singleShot(300, [&] {
      OtherProgramWritesCity(path, "Bergen");
      other.Release();
    });
    prompts_.QueueAnswer(app::IDYES);
    Press(d, app::CBrowDlg::IDC_DELETE_RECALL);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].caption, QStringLiteral("Record In Use"));
    Snap(d, QStringLiteral("deleted-after-wait"));
    Press(d, app::CBrowDlg::IDC_OK);
  });
  browse.DoModal();
  const QByteArray record = RecordOnDisk(path, 1);
  EXPECT_EQ(record[0], '*');
  EXPECT_EQ(record.mid(21, 6), QByteArray("Bergen"));
}

// Puts `amount` (10 characters) into AMOUNT of record 1, as another program would.
void StoreAmount(const QString& path, const char* amount) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.seek(kHeaderLength + 1 + 20 + 15 + 3));
  ASSERT_EQ(file.write(QByteArray(amount).rightJustified(10, ' ')), 10);
}

TEST_F(AddEdTest, NumbersAreStoredExactlyAsTypedAndAKeyTheyCannotTakeIsRefusedAtOnce) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  struct Case {
    int field;
    const char* before;  // AMOUNT of record 1 first, or null
    const char* keys;
    const char* stored;  // the field's bytes afterwards
    int refusals;        // keystrokes refused with a message
  };
  const Case cases[] = {
      {kAge, nullptr, "45", " 45", 0},
      {kAmount, nullptr, "-1234.5", "  -1234.50", 0},
      {kAmount, "   -361.69", "12.5", "     12.50", 0},
      {kAge, nullptr, "4567", "456", 1},
      {kAmount, nullptr, "12.345", "     12.34", 1},
      {kAge, nullptr, "4x5", " 45", 1},
  };
  for (const Case& c : cases) {
    if (c.before) StoreAmount(path, c.before);
    prompts_.Clear();
    Form(AddEdState::kEdit, [&](CAddEdBox* form) {
      Type(form, c.field, c.keys);
      EXPECT_EQ(static_cast<int>(prompts_.boxes().size()), c.refusals) << c.keys;
      for (const ShownBox& box : prompts_.boxes()) EXPECT_EQ(box.caption, QStringLiteral("ERROR"));
      if (c.refusals) Snap(form, QStringLiteral("keystroke-refused"));
      Press(form, CAddEdBox::IDC_SAVE);
    });
    const int offset = c.field == kAge ? 1 + 20 + 15 : 1 + 20 + 15 + 3;
    const int width = c.field == kAge ? 3 : 10;
    EXPECT_EQ(RecordOnDisk(path, 1).mid(offset, width), QByteArray(c.stored)) << c.keys;
  }
}

TEST_F(AddEdTest, EnteringAFieldSelectsItsValueAndPasteIsCheckedAsTyping) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    CFieldEdit* city = Editor(form, kCity);
    city->setFocus();
    ProcessEvents();
    EXPECT_TRUE(city->hasSelectedText());
    QGuiApplication::clipboard()->setText(QStringLiteral("Bergen"));
    QTest::keyClick(city, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(city->text().trimmed(), QStringLiteral("Bergen"));
    // Home, then Shift+End selects the text; copy it into AMOUNT: refused.
    QTest::keyClick(city, Qt::Key_Home);
    QTest::keyClick(city, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(city, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Bergen"));
    CFieldEdit* amount = Editor(form, kAmount);
    amount->setFocus();
    QTest::keyClick(amount, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_TRUE(prompts_.boxes()[0].text.contains(QStringLiteral("\"B\""))) << prompts_.boxes()[0].text.toStdString();
    QGuiApplication::clipboard()->setText(QStringLiteral("77.5"));
    QTest::keyClick(amount, Qt::Key_V, Qt::ControlModifier);
    Press(form, CAddEdBox::IDC_SAVE);
  });
  const QByteArray record = RecordOnDisk(path, 1);
  EXPECT_EQ(record.mid(21, 15), QByteArray("Bergen         "));
  EXPECT_EQ(record.mid(39, 10), QByteArray("     77.50"));
}

// Types `text` as a keyboard of another language does: key events that
// carry their characters.
void TypeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

TEST_F(AddEdTest, CharactersTheTableCannotHoldAreRefusedBeforeAnythingIsWritten) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  const QByteArray original = ReadAll(path);
  const QByteArray memo_file = ReadAll(fixtures_.Path(QStringLiteral("CUST.DBT")));
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    CFieldEdit* name = Editor(form, kName);
    name->setFocus();
    TypeText(name, QString::fromUtf8("Zo\xc3\xab"));  // Windows-1252 holds these
    TypeText(name, QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac"));  // and not these
    ASSERT_GE(prompts_.boxes().size(), 1u);
    const QString& said = prompts_.boxes()[0].text;
    EXPECT_TRUE(said.contains(QString::fromUtf8("\xe6\x97\xa5"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("U+65E5"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Windows-1252"))) << said.toStdString();
    EXPECT_EQ(name->text().trimmed(), QString::fromUtf8("Zo\xc3\xab"));
    Snap(form, QStringLiteral("character-refused"));
    // A memo with them is refused too, and stays in its editor.
    prompts_.Clear();
    OnModal([&](QDialog* d) {
      auto* text = app::FindControl<QPlainTextEdit>(d, app::CMemEditBox::IDC_TEXT);
      ASSERT_NE(text, nullptr);
      text->selectAll();
      TypeText(text, QString::fromUtf8("Tokyo \xe6\x97\xa5\xe6\x9c\xac"));
      Press(d, app::CMemEditBox::IDC_SAVE);
      ASSERT_EQ(prompts_.boxes().size(), 1u);
      EXPECT_TRUE(prompts_.boxes()[0].text.contains(QStringLiteral("Windows-1252")));
      EXPECT_TRUE(d->isVisible());
      Press(d, app::CMemEditBox::IDC_CANCEL);
    });
    form->EditMemo(kNotes);
    Press(form, CAddEdBox::IDC_SAVE);
  });
  // What the table can hold is stored as typed; nothing became "?".
  const QByteArray now = ReadAll(path);
  EXPECT_EQ(now.mid(kHeaderLength + 1, 20), QByteArray("Zo\xeb").leftJustified(20, ' '));
  EXPECT_EQ(now.mid(kHeaderLength + 21), original.mid(kHeaderLength + 21));
  EXPECT_EQ(ReadAll(fixtures_.Path(QStringLiteral("CUST.DBT"))), memo_file);
}

// A table of one record with a 60-character NOTE and AGE N3, written here:
// the fixtures have no field wider than an editor shows.
QString WriteWideTable(const QString& path) {
  QByteArray header(32, '\0');
  header[0] = 0x03;
  header[1] = 124;
  header[2] = 1;
  header[3] = 1;
  header[4] = 1;  // one record
  header[8] = 32 + 2 * 32 + 1;
  header[10] = 1 + 60 + 3;
  auto field = [](const char* name, char type, int length) {
    QByteArray d(32, '\0');
    d.replace(0, static_cast<qsizetype>(qstrlen(name)), name);
    d[11] = type;
    d[16] = static_cast<char>(length);
    return d;
  };
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(header + field("NOTE", 'C', 60) + field("AGE", 'N', 3) + "\r" + " " + QByteArray("Wide").leftJustified(60, ' ') +
             " 21" + "\x1a");
  return path;
}

TEST_F(AddEdTest, AWiderFormGivesWideFieldsTheRoom) {
  const QString path = WriteWideTable(fixtures_.Path(QStringLiteral("WIDE.DBF")));
  ASSERT_TRUE(app::OpenTableFile(path, list_));
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    CFieldEdit* note = Editor(form, 0);
    CFieldEdit* age = Editor(form, 1);
    ASSERT_TRUE(note && age);
    const int note_width = note->width();
    const int age_width = age->width();
    auto* save = app::FindControl<QPushButton>(form, CAddEdBox::IDC_SAVE);
    const int save_x = save->x();
    ExpectMinimumThenGrow(form, QSize(400, 100));
    ProcessEvents();
    EXPECT_EQ(save->x(), save_x + 400) << "the buttons keep to the right";
    EXPECT_GT(note->width(), note_width) << "the wide field grows";
    EXPECT_LE(note->x() + note->width(), save->x());
    EXPECT_EQ(age->width(), age_width) << "a narrow field keeps its width";
    Snap(form, QStringLiteral("grown"));
    // And it still saves what it shows.
    Type(form, 0, "Wider still");
    Press(form, CAddEdBox::IDC_SAVE);
  });
  EXPECT_EQ(ReadAll(path).mid(98, 60), QByteArray("Wider still").leftJustified(60, ' '));
}

TEST_F(AddEdTest, AReadOnlyTableCanBeReadButNotWritten) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  const QByteArray original = ReadAll(path);
  list_.read_only = QStringLiteral("Permission denied");
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    EXPECT_FALSE(app::FindControl<QPushButton>(form, CAddEdBox::IDC_SAVE)->isEnabled());
    EXPECT_FALSE(app::FindControl<QPushButton>(form, CAddEdBox::IDC_DELETE_RECALL)->isEnabled());
    Press(form, CAddEdBox::IDC_NEXT);
    EXPECT_EQ(form->state().current_record(), 2);
    Press(form, CAddEdBox::IDC_CANCEL);
  });
  EXPECT_EQ(app::SetDeletionMark(list_, 1, true).status, app::WriteStatus::read_only);
  EXPECT_EQ(ReadAll(path), original);
}

TEST_F(AddEdTest, SeekSaysSoWhenAnotherProcessHoldsTheIndex) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  ASSERT_TRUE(OpenIndex("CUSTNAME.NTX", true));
  const QByteArray ntx = QFile::encodeName(fixtures_.Path(QStringLiteral("CUSTNAME.NTX")));
  LockHolder other(path, [&](engine::DBDDATA* data) {
    engine::DBTGTAG* tag = engine::dbTgopen(data, nullptr, ntx.constData(), -1);
    return tag ? engine::dbIlock(tag->index) : -1;
  });
  ASSERT_TRUE(other.locked());
  const long before = list_.current_record;
  EXPECT_EQ(app::SeekKey(list_, "Wood"), app::SeekResult::in_use);
  EXPECT_EQ(list_.current_record, before);
}

// A table of `count` character fields F1, F2, ... of 3 bytes, one record.
QByteArray TableOfFields(int count) {
  QByteArray t(32, '\0');
  t[0] = 0x03;
  t[4] = 1;
  const int header = 32 + count * 32 + 1, record = 1 + 3 * count;
  t[8] = static_cast<char>(header & 0xFF); t[9] = static_cast<char>(header >> 8);
  t[10] = static_cast<char>(record & 0xFF); t[11] = static_cast<char>(record >> 8);
  for (int i = 1; i <= count; ++i) {
    QByteArray d(32, '\0');
    const QByteArray name = "F" + QByteArray::number(i);
    d.replace(0, name.size(), name);
    d[11] = 'C';
    d[16] = 3;
    t += d;
  }
  t += '\r';
  t += ' ' + QByteArray(3 * count, 'x') + '\x1a';
  return t;
}

TEST_F(AddEdTest, FieldsComeTwelveToAPage) {
  struct Case {
    int fields;
    std::vector<int> pages;  // fields on each page reached by Page Down
  };
  const Case cases[] = {{13, {12, 1}}, {12, {12, 0}}, {3, {3}}};
  for (const Case& c : cases) {
    const QString path = fixtures_.Path(QStringLiteral("F%1.DBF").arg(c.fields));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(TableOfFields(c.fields));
    file.close();
    prompts_.QueueFile(path);
    CFieldList opened;
    app::OpenDatabase(nullptr, true, list_, opened);
    Form(AddEdState::kEdit, [&](CAddEdBox* form) {
      AddEdState& state = form->state();
      for (size_t page = 0; page < c.pages.size(); ++page) {
        EXPECT_EQ(state.page_field_count(), c.pages[page]) << c.fields << " page " << page;
        EXPECT_EQ(static_cast<int>(form->editors().size()), c.pages[page]);
        const bool more = page + 1 < c.pages.size();
        EXPECT_EQ(app::FindControl<QPushButton>(form, CAddEdBox::IDC_PAGE_DOWN)->isVisible(), more);
        EXPECT_EQ(app::FindControl<QPushButton>(form, CAddEdBox::IDC_PAGE_UP)->isVisible(), page > 0);
        if (more) Press(form, CAddEdBox::IDC_PAGE_DOWN);
      }
      while (!state.first_page()) Press(form, CAddEdBox::IDC_PAGE_UP);
      EXPECT_EQ(state.first_field(), 0);
      Press(form, CAddEdBox::IDC_CANCEL);
    });
  }
}

TEST_F(AddEdTest, ADamagedMemoShowsTheEnginesErrorAndTheRestOfTheRecord) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  list_.ClearSelection();
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(kHeaderLength + 58);  // record 1's NOTES: a block far past the file
    file.write("   9999999");
  }
  list_.SelectWorkArea(list_.areas().front().get());
  ASSERT_TRUE(list_.ReopenCurrent());
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    EXPECT_FALSE(form->state().load_error().isEmpty());
    EXPECT_FALSE(prompts_.boxes().empty());
    EXPECT_EQ(Editor(form, kCity)->text().size(), 15);
    Press(form, CAddEdBox::IDC_NEXT);  // the next record reads as ever
    EXPECT_TRUE(form->state().load_error().isEmpty());
    Press(form, CAddEdBox::IDC_CANCEL);
  });
}

TEST_F(AddEdTest, AMemoTheFptCannotHoldIsRefused) {
  const QString path = Open("FOXCUST.DBF", {"FOXCUST.FPT", "FOXCUST.CDX"});
  const QByteArray original = ReadAll(path);
  const QByteArray fpt = ReadAll(fixtures_.Path(QStringLiteral("FOXCUST.FPT")));
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    form->state().SetMemo(kNotes, QByteArray(70000, 'm'));
    Press(form, CAddEdBox::IDC_SAVE);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    const QString shown = prompts_.boxes()[0].text;
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Memo Too Large"))) << shown.toStdString();
    EXPECT_TRUE(form->isVisible());
    prompts_.QueueAnswer(app::IDNO);
    Press(form, CAddEdBox::IDC_CANCEL);
  });
  EXPECT_EQ(ReadAll(path), original);
  EXPECT_EQ(ReadAll(fixtures_.Path(QStringLiteral("FOXCUST.FPT"))), fpt);
}

TEST_F(AddEdTest, NextAndPreviousWalkCdxTagsAscendingAndDescending) {
  Open("FOXCUST.DBF", {"FOXCUST.FPT"});
  ASSERT_TRUE(OpenIndex("FOXCUST.CDX", false));  // the production CDX, now ordering
  std::string error;
  const auto expected = test::loadExpectedIndex(test::expectedPath("FOXCUST.CDX"), &error);
  ASSERT_TRUE(expected) << error;
  for (const char* name : {"NAME", "CITY"}) {
    const test::ExpectedTag* want = expected->tag(name);
    ASSERT_NE(want, nullptr) << name;
    engine::DBIINDEX* index = list_.indexes->front().index;
    engine::DBTGTAG* tag = nullptr;
    for (engine::DBLLINK* l = engine::dbLfirst(&index->tags); l; l = engine::dbLnext(&index->tags, l)) {
      if (std::string(reinterpret_cast<engine::DBTGTAG*>(l)->name) == name) tag = reinterpret_cast<engine::DBTGTAG*>(l);
    }
    ASSERT_NE(tag, nullptr) << name;
    list_.SelectControllingTag(tag);
    EXPECT_EQ(list_.ControllingTagDescending(), want->descend) << name;
    Form(AddEdState::kEdit, [&](CAddEdBox* form) {
      AddEdState& state = form->state();
      std::vector<long> walked{state.current_record()};
      while (state.Next() == app::Step::moved) walked.push_back(state.current_record());
      std::vector<long> order;
      for (const auto& key : want->keys) order.push_back(key.recno);
      EXPECT_EQ(walked, order) << name;
      std::vector<long> back{state.current_record()};
      while (state.Previous() == app::Step::moved) back.push_back(state.current_record());
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, order) << name;
      Press(form, CAddEdBox::IDC_CANCEL);
    });
  }
}

TEST_F(AddEdTest, DatesAreSoughtAsTheFormShowsThem) {
  test::HookRecorder hooks;
  hooks.setLocalTime(engine::LocalTime{2026, 6, 1, 12, 0, 0});
  for (const bool cdx : {false, true}) {
    if (cdx) {
      Open("FOXCUST.DBF", {"FOXCUST.FPT", "FOXCUST.CDX"});
      ASSERT_TRUE(OpenIndex("FOXCUST.CDX", false));
      engine::DBIINDEX* index = list_.indexes->front().index;
      for (engine::DBLLINK* l = engine::dbLfirst(&index->tags); l; l = engine::dbLnext(&index->tags, l)) {
        auto* tag = reinterpret_cast<engine::DBTGTAG*>(l);
        if (std::string(tag->name) == "DUE") list_.SelectControllingTag(tag);
      }
    } else {
      Open("CUST.DBF", {"CUST.DBT"});
      ASSERT_TRUE(OpenIndex("CUSTDUE.NTX", true));
    }
    for (const char* text : {"03/26/2024", "03/26/24", "20240326"}) {
      list_.current_record = 5;
      EXPECT_EQ(app::SeekKey(list_, text), app::SeekResult::found) << text << (cdx ? " cdx" : " ntx");
      EXPECT_EQ(list_.current_record, 1) << text;
    }
    EXPECT_EQ(app::SeekKey(list_, "02/30/2024"), app::SeekResult::not_found);
    list_.CloseAll();
  }
}

TEST_F(AddEdTest, TheMainWindowOffersAppendOnlyForATableThatMayBeWritten) {
  app::CMainFrame frame(&list_);
  Open("CUST.DBF", {"CUST.DBT"});
  list_.read_only = QStringLiteral("Read-only file system");
  list_.current_position->read_only = list_.read_only;
  OnModal([&](QDialog* d) { Press(d, CAddEdBox::IDC_CANCEL); });
  frame.OnCommand(app::ID_OPTIONS_EDIT);  // reading works
  EXPECT_FALSE(frame.CommandAction(app::ID_OPTIONS_APPEND)->isEnabled());
  EXPECT_TRUE(frame.CommandAction(app::ID_OPTIONS_EDIT)->isEnabled());
  const long count = list_.record_count;
  frame.OnCommand(app::ID_OPTIONS_APPEND);  // disabled: no form comes
  EXPECT_EQ(list_.record_count, count);
}

// Makes a file one we may only read: no write permission, or, for a user
// whom permissions do not stop, the immutable flag. Undone at the end.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const QString& path) : path_(QFile::encodeName(path)) {
    ::chmod(path_.constData(), 0444);
    if (Writable()) {
      const int fd = ::open(path_.constData(), O_RDONLY);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      }
      if (fd >= 0) ::close(fd);
    }
    works_ = !Writable();
  }
  ~ReadOnlyFile() {
    if (immutable_) {
      const int fd = ::open(path_.constData(), O_RDONLY);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    }
    ::chmod(path_.constData(), 0644);
  }
  bool works() const { return works_; }

 private:
  bool Writable() const {
    const int fd = ::open(path_.constData(), O_RDWR);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }
  QByteArray path_;
  bool immutable_ = false;
  bool works_ = false;
};

TEST_F(AddEdTest, ATableWeMayOnlyReadOpensForReading) {
  fixtures_.Copy("CUST.DBT");
  const QString path = fixtures_.Copy("CUST.DBF");
  ReadOnlyFile read_only(path);
  if (!read_only.works()) GTEST_SKIP() << "no way to make a file read-only here";
  const QByteArray original = ReadAll(path);
  prompts_.QueueFile(path);
  CFieldList fields;
  app::OpenDatabase(nullptr, true, list_, fields);
  ASSERT_TRUE(list_.HasCurrent());
  EXPECT_FALSE(list_.read_only.isEmpty());
  EXPECT_EQ(list_.record_count, 60);
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    EXPECT_FALSE(form->state().fields()[kNotes].memo.isEmpty());  // memo text reads
    EXPECT_FALSE(app::FindControl<QPushButton>(form, CAddEdBox::IDC_SAVE)->isEnabled());
    Press(form, CAddEdBox::IDC_CANCEL);
  });
  EXPECT_EQ(app::SetDeletionMark(list_, 1, true).status, app::WriteStatus::read_only);
  list_.CloseAll();
  EXPECT_EQ(ReadAll(path), original);
}

TEST_F(AddEdTest, ARecordIsNotWrittenWhileAnotherProcessHoldsAnIndexAndSaveCanBeTriedAgain) {
  const QString path = Open("CUST.DBF", {"CUST.DBT"});
  ASSERT_TRUE(OpenIndex("CUSTNAME.NTX", true));
  const QByteArray original = ReadAll(path);
  const QByteArray ntx = QFile::encodeName(fixtures_.Path(QStringLiteral("CUSTNAME.NTX")));
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    const long recno = form->state().current_record();
    Type(form, kName, "Later");
    {
      LockHolder other(path, [&](engine::DBDDATA* data) {
        engine::DBTGTAG* tag = engine::dbTgopen(data, nullptr, ntx.constData(), -1);
        return tag ? engine::dbIlock(tag->index) : -1;
      });
      ASSERT_TRUE(other.locked());
      Press(form, CAddEdBox::IDC_SAVE);
      ASSERT_EQ(prompts_.boxes().size(), 1u);
      EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("Index is in use; try again"));
      EXPECT_TRUE(form->isVisible());
      EXPECT_EQ(ReadAll(path), original);
    }
    Press(form, CAddEdBox::IDC_SAVE);  // the other process has let go
    EXPECT_EQ(RecordOnDisk(path, recno).mid(1, 5), QByteArray("Later"));
  });
  list_.ClearSelection();
  ExpectIndexSound(path, fixtures_.Path(QStringLiteral("CUSTNAME.NTX")));
}

}  // namespace
}  // namespace zephol::apptest
