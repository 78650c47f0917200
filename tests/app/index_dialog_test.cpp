// The index dialog driven through its controls: indexes and tags created
// (unique, descending, with a FOR condition), opened, chosen as the master,
// rebuilt and closed in copies of the fixture tables, each step checked by
// walking the files with an engine context of the test's own against what
// the other program reads from the fixtures, and by browsing; and the
// window grown.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "app/data/binary_field.h"
#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/dialogs/brow_box.h"
#include "app/dialogs/brow_dlg.h"
#include "app/dialogs/index_dialog.h"
#include "app/dialogs/index_progress.h"
#include "app/dialogs/index_repair_offer.h"
#include "app/data/index_health.h"
#include "app/platform/settings.h"
#include "app/platform/controls.h"
#include "app/shell/commands.h"
#include "app/shell/main_frame.h"
#include "engine/core/bytes.h"
#include "engine/engine.h"
#include "engine/expr_test_tables.h"
#include "harness/app_harness.h"
#include "harness/table_test.h"
#include "support/expected.h"
#include "support/test_support.h"

namespace zephol::apptest {
namespace {

using app::CFieldList;
using app::CIndexDialog;
using app::CWorkAreaList;

std::vector<long> Recnos(const test::ExpectedTag& tag) {
  std::vector<long> order;
  for (const auto& key : tag.keys) order.push_back(key.recno);
  return order;
}

class IndexDialogTest : public ::testing::Test {
 protected:
  QString Open(const std::string& table, std::initializer_list<const char*> companions = {}) {
    return OpenFixtureTable(prompts_, fixtures_, list_, table, companions);
  }

  // Runs the dialog with `action` on it; the dialog is ended afterwards
  // when the action left it open.
  void Run(const std::function<void(CIndexDialog*)>& action) {
    CFieldList fields;
    CIndexDialog dialog(nullptr, &list_, &fields);
    bool ran = false;
    OnModal([&](QDialog* d) {
      ran = true;
      auto* box = static_cast<CIndexDialog*>(d);
      ProcessEvents();
      action(box);
      if (box->isVisible()) Click(box, CIndexDialog::IDC_CANCEL);
    });
    dialog.DoModal();
    EXPECT_TRUE(ran);
  }

  static void Click(QWidget* d, int id) {
    auto* button = app::FindControl<QAbstractButton>(d, id);
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << id;
    button->click();
    ProcessEvents();
  }
  static bool Shown(QWidget* d, int id) { return app::FindControl<QWidget>(d, id)->isVisible(); }
  static void Type(QWidget* d, int id, const QString& text) { app::FindControl<QLineEdit>(d, id)->setText(text); }
  static QString Text(QWidget* d, int id) { return app::FindControl<QLineEdit>(d, id)->text(); }
  static void SetCheck(QWidget* d, int id, bool on) {
    auto* box = app::FindControl<QAbstractButton>(d, id);
    if (box->isChecked() != on) box->click();
  }
  static QStringList Items(QWidget* d, int id) {
    QStringList items;
    auto* list = app::FindControl<QListWidget>(d, id);
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items;
  }
  static void Choose(QWidget* d, int id, int row) {
    app::FindControl<QListWidget>(d, id)->setCurrentRow(row);
    ProcessEvents();
  }
  // Fills the tag's fields (all but the file name).
  static void FillTag(QWidget* d, const QString& tag, const QString& key, bool unique, bool descending,
                      const QString& filter) {
    Type(d, CIndexDialog::IDC_TAG_NAME, tag);
    Type(d, CIndexDialog::IDC_KEY, key);
    Type(d, CIndexDialog::IDC_FILTER, filter);
    SetCheck(d, CIndexDialog::IDC_UNIQUE, unique);
    SetCheck(d, CIndexDialog::IDC_DESCENDING, descending);
  }
  // Fills the fields and presses Create (Foxpro with a tag name).
  static void Create(QWidget* d, const QString& file, const QString& tag, const QString& key, bool unique = false,
                     bool descending = false, const QString& filter = QString()) {
    SetCheck(d, tag.isEmpty() ? CIndexDialog::IDC_CLIPPER : CIndexDialog::IDC_FOXPRO, true);
    Type(d, CIndexDialog::IDC_FILE_NAME, file);
    FillTag(d, tag, key, unique, descending, filter);
    Click(d, CIndexDialog::IDC_CREATE);
  }
  static void AddTag(QWidget* d, const QString& tag, const QString& key, bool unique = false, bool descending = false,
                     const QString& filter = QString()) {
    FillTag(d, tag, key, unique, descending, filter);
    Click(d, CIndexDialog::IDC_ADD_TAG);
  }

  static test::ExpectedTag Expected(const std::string& file, const std::string& tag) {
    return test::expectedTag(file, tag);
  }

  // The records of a tag of an index file in order, read by an engine
  // context of the test's own; empty when the file does not open.
  static std::vector<long> Walk(const QString& table, const QString& index, const char* tag_name = nullptr) {
    const bool clipper = index.endsWith(QStringLiteral(".NTX"), Qt::CaseInsensitive);
    engine::DBCCODE code{};
    if (clipper) zephol::clipper::dbDinit(&code);
    else zephol::foxpro::dbDinit(&code);
    code.auto_open = 0;
    std::vector<long> order;
    const QByteArray table_name = QFile::encodeName(table), index_name = QFile::encodeName(index);
    engine::DBDDATA* data = engine::dbDopen(&code, table_name.constData(), ::open(table_name.constData(), O_RDWR));
    engine::DBIINDEX* ix = data ? engine::dbIopen(data, index_name.constData(), ::open(index_name.constData(), O_RDWR))
                                : nullptr;
    engine::DBTGTAG* tag = ix ? engine::dbIfirst_tag(ix) : nullptr;
    for (engine::DBLLINK* l = ix ? engine::dbLfirst(&ix->tags) : nullptr; l && tag_name; l = engine::dbLnext(&ix->tags, l))
      if (std::string(reinterpret_cast<engine::DBTGTAG*>(l)->name) == tag_name) tag = reinterpret_cast<engine::DBTGTAG*>(l);
    if (tag && engine::dbTgtop(tag) == 0) {
      for (long recno; (recno = engine::dbTgrecno(tag)) > 0;) {
        order.push_back(recno);
        if (engine::dbTgskip(tag, 1) != 1) break;
      }
    }
    while (engine::DBLLINK* link = engine::dbLfirst(&code.data_list))
      engine::dbDclose(reinterpret_cast<engine::DBDDATA*>(link));
    engine::dbYrelease(code.data_pool);
    engine::dbYrelease(code.index_pool);
    engine::dbYrelease(code.tag_pool);
    return order;
  }
  // The rows of the browse window in the current order.
  std::vector<long> Browse(size_t rows) {
    std::vector<long> order;
    CFieldList fields;
    app::CBrowDlg dialog(nullptr, &list_, &fields, 0);
    OnModal([&](QDialog* d) {
      auto* browse = static_cast<app::CBrowDlg*>(d);
      ProcessEvents();
      for (size_t r = 0; r < rows; ++r) order.push_back(browse->grid()->order().RecordAt(static_cast<int32_t>(r)));
      Snap(d, QStringLiteral("browse"));
      QTest::mouseClick(app::FindControl<QPushButton>(d, app::CBrowDlg::IDC_OK), Qt::LeftButton);
    });
    dialog.DoModal();
    return order;
  }
  // Files of the table's directory whose names a build uses for its work.
  QStringList LeftOvers() const { return QDir(fixtures_.dir()).entryList({QStringLiteral("ZI*.TMP")}); }
  bool SawBox(const QString& part) const {
    for (const ShownBox& box : prompts_.boxes())
      if (box.text.contains(part)) return true;
    return false;
  }

  ScriptedPrompts prompts_;
  FixtureDir fixtures_;
  CWorkAreaList list_;
};

TEST_F(IndexDialogTest, NtxIndexesAreCreatedOpenedChosenRebuiltAndClosed) {
  const QString table = Open("CUST.DBF", {"CUST.DBT"});
  const std::vector<long> by_name = Recnos(Expected("CUSTNAME.NTX", "CUSTNAME"));
  const std::vector<long> by_city = Recnos(Expected("CUSTUCIT.NTX", "CUSTUCIT"));
  Run([&](CIndexDialog* d) {
    Snap(d, QStringLiteral("no-index"));
    EXPECT_FALSE(Shown(d, CIndexDialog::IDC_DONE));
    EXPECT_TRUE(Shown(d, CIndexDialog::IDC_DONE_GREY));
    EXPECT_TRUE(app::FindControl<QRadioButton>(d, CIndexDialog::IDC_CLIPPER)->isChecked());

    // A name longer than 8 characters is kept as typed.
    Create(d, QStringLiteral("CUSTOMERNAMES"), QString(), QStringLiteral("NAME"));
    EXPECT_TRUE(SawBox(QStringLiteral("Indexing Completed")));
    EXPECT_EQ(Items(d, CIndexDialog::IDC_OPEN_INDEXES), QStringList{QStringLiteral("CUSTOMERNAMES")});
    EXPECT_EQ(Walk(table, fixtures_.Path(QStringLiteral("CUSTOMERNAMES.NTX"))), by_name);
    EXPECT_TRUE(Shown(d, CIndexDialog::IDC_REINDEX));
    EXPECT_FALSE(Shown(d, CIndexDialog::IDC_ADD_TAG));
    Snap(d, QStringLiteral("clipper-master"));

    // With an index open, Create asks, then closes every index (Cancel
    // keeps them); the second makes a unique one.
    prompts_.Clear();
    prompts_.QueueAnswer(app::IDCANCEL);
    Create(d, QStringLiteral("UCITY"), QString(), QStringLiteral("CITY"), true);
    EXPECT_EQ(Items(d, CIndexDialog::IDC_OPEN_INDEXES), QStringList{QStringLiteral("CUSTOMERNAMES")});
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("Create closes the open indexes first (CUSTOMERNAMES), then "
                                                       "you fill in the new index. Close them?"));
    Create(d, QStringLiteral("UCITY"), QString(), QStringLiteral("CITY"), true);
    EXPECT_TRUE(Items(d, CIndexDialog::IDC_OPEN_INDEXES).isEmpty());
    EXPECT_TRUE(Text(d, CIndexDialog::IDC_KEY).isEmpty());
    Create(d, QStringLiteral("UCITY"), QString(), QStringLiteral("CITY"), true);
    EXPECT_EQ(Walk(table, fixtures_.Path(QStringLiteral("UCITY.NTX"))), by_city);

    // Open makes the chosen file the master.
    prompts_.QueueFile(fixtures_.Path(QStringLiteral("CUSTOMERNAMES.NTX")));
    Click(d, CIndexDialog::IDC_OPEN);
    EXPECT_EQ(Items(d, CIndexDialog::IDC_OPEN_INDEXES),
              (QStringList{QStringLiteral("CUSTOMERNAMES"), QStringLiteral("UCITY")}));
    EXPECT_EQ(Text(d, CIndexDialog::IDC_FILE_NAME), QStringLiteral("CUSTOMERNAMES.NTX"));
    EXPECT_EQ(Text(d, CIndexDialog::IDC_KEY), QStringLiteral("NAME"));
    prompts_.QueueFile(fixtures_.Copy("CUSTCITY.NTX"));
    Click(d, CIndexDialog::IDC_OPEN);
    // Choosing the third of three makes it the master, the others keep their order.
    Choose(d, CIndexDialog::IDC_OPEN_INDEXES, 2);
    EXPECT_EQ(Items(d, CIndexDialog::IDC_OPEN_INDEXES),
              (QStringList{QStringLiteral("UCITY"), QStringLiteral("CUSTCITY"), QStringLiteral("CUSTOMERNAMES")}));
    EXPECT_EQ(Text(d, CIndexDialog::IDC_KEY), QStringLiteral("CITY"));
    EXPECT_TRUE(app::FindControl<QCheckBox>(d, CIndexDialog::IDC_UNIQUE)->isChecked());
    Snap(d, QStringLiteral("three-open"));

    prompts_.Clear();
    Click(d, CIndexDialog::IDC_REINDEX);
    EXPECT_TRUE(SawBox(QStringLiteral("Indexing Completed")));
    EXPECT_EQ(Walk(table, fixtures_.Path(QStringLiteral("UCITY.NTX"))), by_city);
    EXPECT_EQ(Walk(table, fixtures_.Path(QStringLiteral("CUSTOMERNAMES.NTX"))), by_name);
    EXPECT_EQ(Walk(table, fixtures_.Path(QStringLiteral("CUSTCITY.NTX"))), Recnos(Expected("CUSTCITY.NTX", "CUSTCITY")));
    Snap(d, QStringLiteral("reindexed"));
    Click(d, CIndexDialog::IDC_DONE);
  });
  EXPECT_TRUE(LeftOvers().isEmpty());
  // Browsing follows the master.
  EXPECT_EQ(Browse(by_city.size()), by_city);

  Run([&](CIndexDialog* d) {
    EXPECT_EQ(Items(d, CIndexDialog::IDC_OPEN_INDEXES).size(), 3);
    Click(d, CIndexDialog::IDC_CLOSE);
    EXPECT_TRUE(Items(d, CIndexDialog::IDC_OPEN_INDEXES).isEmpty());
    EXPECT_TRUE(Shown(d, CIndexDialog::IDC_CLOSE_GREY));
    Snap(d, QStringLiteral("closed"));
  });
  EXPECT_TRUE(list_.indexes->empty());
}

TEST_F(IndexDialogTest, CdxTagsAreAddedChosenRebuiltAndTheProductionFlagStays) {
  const QString table = Open("FOXCUST.DBF", {"FOXCUST.FPT"});
  const char* tags[] = {"NAME", "CITY", "AGE30", "UCITY"};
  Run([&](CIndexDialog* d) {
    Create(d, QStringLiteral("FOXCUST"), QStringLiteral("NAME"), QStringLiteral("NAME"));
    EXPECT_EQ(Items(d, CIndexDialog::IDC_TAGS), QStringList{QStringLiteral("NAME")});
    EXPECT_TRUE(Shown(d, CIndexDialog::IDC_ADD_TAG));
    AddTag(d, QStringLiteral("CITY"), QStringLiteral("CITY"), false, true);
    AddTag(d, QStringLiteral("AGE30"), QStringLiteral("NAME"), false, false, QStringLiteral("AGE > 30"));
    AddTag(d, QStringLiteral("UCITY"), QStringLiteral("Upper( CITY )"), true);
    EXPECT_EQ(Items(d, CIndexDialog::IDC_TAGS).size(), 4);
    Snap(d, QStringLiteral("foxpro-master"));

    // A tag name again, in any letter case, or one blank, is refused.
    prompts_.Clear();
    AddTag(d, QStringLiteral("city"), QStringLiteral("CITY"));
    AddTag(d, QStringLiteral(" "), QStringLiteral("CITY"));
    ASSERT_EQ(prompts_.boxes().size(), 2u);
    EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("Tag Name Already Exists"));
    EXPECT_EQ(prompts_.boxes()[1].text, QStringLiteral("Tag Name Cannot Be Empty"));
    EXPECT_EQ(Items(d, CIndexDialog::IDC_TAGS).size(), 4);

    for (const char* tag : tags)
      EXPECT_EQ(Walk(table, fixtures_.Path(QStringLiteral("FOXCUST.CDX")), tag), Recnos(Expected("FOXCUST.CDX", tag)))
          << tag;

    // The chosen tag orders the table.
    Choose(d, CIndexDialog::IDC_TAGS, Items(d, CIndexDialog::IDC_TAGS).indexOf(QStringLiteral("CITY")));
    EXPECT_EQ(Text(d, CIndexDialog::IDC_TAG_NAME), QStringLiteral("CITY"));
    EXPECT_TRUE(app::FindControl<QCheckBox>(d, CIndexDialog::IDC_DESCENDING)->isChecked());
    EXPECT_STREQ(list_.ControllingTag()->name, "CITY");
  });
  EXPECT_EQ(Browse(60), Recnos(Expected("FOXCUST.CDX", "CITY")));
  // Made under the table's name, the file is its production index.
  EXPECT_EQ(static_cast<uint8_t>(ReadAll(table).at(28)), 1);

  Run([&](CIndexDialog* d) {
    EXPECT_TRUE(app::FindControl<QRadioButton>(d, CIndexDialog::IDC_FOXPRO)->isChecked());
    Click(d, CIndexDialog::IDC_REINDEX);
    for (const char* tag : tags)
      EXPECT_EQ(Walk(table, fixtures_.Path(QStringLiteral("FOXCUST.CDX")), tag), Recnos(Expected("FOXCUST.CDX", tag)))
          << tag;
    Click(d, CIndexDialog::IDC_CLOSE);
  });
  EXPECT_EQ(static_cast<uint8_t>(ReadAll(table).at(28)), 1);
  EXPECT_TRUE(LeftOvers().isEmpty());
}

TEST_F(IndexDialogTest, TheProductionIndexIsListedAndCloseKeepsItsFlag) {
  const QString table = Open("FOXCUST.DBF", {"FOXCUST.FPT", "FOXCUST.CDX"});
  Run([&](CIndexDialog* d) {
    EXPECT_EQ(Items(d, CIndexDialog::IDC_OPEN_INDEXES), QStringList{QStringLiteral("FOXCUST")});
    EXPECT_EQ(Items(d, CIndexDialog::IDC_TAGS).size(), 7);
    EXPECT_TRUE(app::FindControl<QRadioButton>(d, CIndexDialog::IDC_FOXPRO)->isChecked());
    Snap(d, QStringLiteral("production"));
    // Each tag is drawn over the fields while it is rebuilt.
    QStringList drawn;
    d->SetBuildObserver(
        [](app::IndexBuildProgress* progress, int percent, void* context) {
          app::CIndexProgressView* view = app::ProgressViewOf(progress->dialog());
          auto* names = static_cast<QStringList*>(context);
          if (percent == 50 && view->tag_shown() && !names->contains(view->tag_name())) {
            *names << view->tag_name();
            if (names->size() == 2) Snap(progress->dialog(), QStringLiteral("reindexing-tag"));
          }
        },
        &drawn);
    Click(d, CIndexDialog::IDC_REINDEX);
    EXPECT_EQ(drawn.size(), 7);
    EXPECT_FALSE(app::ProgressViewOf(d)->tag_shown());
    for (const char* tag : {"NAME", "CITY", "AMT", "DUE", "DTN", "AGE30", "UCITY"})
      EXPECT_EQ(Walk(table, fixtures_.Path(QStringLiteral("FOXCUST.CDX")), tag), Recnos(Expected("FOXCUST.CDX", tag)))
          << tag;
    Click(d, CIndexDialog::IDC_CLOSE);
    EXPECT_TRUE(Items(d, CIndexDialog::IDC_OPEN_INDEXES).isEmpty());
  });
  EXPECT_EQ(static_cast<uint8_t>(ReadAll(table).at(28)), 1);
  EXPECT_TRUE(LeftOvers().isEmpty());
}

TEST_F(IndexDialogTest, ReplacingAFileAsksAndAStoppedBuildLeavesTheOldOne) {
  const QString table = Open("BIG.DBF");
  const QString index = fixtures_.Copy("BIGCODE.NTX");
  const QByteArray old_bytes = ReadAll(index);
  Run([&](CIndexDialog* d) {
    prompts_.QueueAnswer(app::IDNO);
    Create(d, QStringLiteral("BIGCODE"), QString(), QStringLiteral("VAL"));
    EXPECT_EQ(prompts_.boxes().back().text, QStringLiteral("Replace BIGCODE.NTX?"));
    EXPECT_EQ(ReadAll(index), old_bytes);

    // Cancel pressed while the build runs stops it.
    struct Stop {
      CIndexDialog* dialog;
      int calls = 0;
    } stop{d};
    const CIndexDialog::BuildObserver stop_at_40 = [](app::IndexBuildProgress*, int percent, void* context) {
      auto* s = static_cast<Stop*>(context);
      ++s->calls;
      if (percent == 40) {
        Snap(s->dialog, QStringLiteral("building"));
        Click(s->dialog, CIndexDialog::IDC_CANCEL);
      }
    };
    d->SetBuildObserver(stop_at_40, &stop);
    prompts_.QueueAnswer(app::IDYES);
    Create(d, QStringLiteral("BIGCODE"), QString(), QStringLiteral("VAL"));
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(stop.calls, 40);
    EXPECT_EQ(ReadAll(index), old_bytes);
    EXPECT_TRUE(LeftOvers().isEmpty());
    EXPECT_FALSE(SawBox(QStringLiteral("Indexing Completed")));
    EXPECT_EQ(prompts_.boxes().back().text, QStringLiteral("Indexing Stopped: the index files are left as they were"));

    // Confirmed and complete, the new file takes the old one's place.
    d->SetBuildObserver(nullptr, nullptr);
    prompts_.QueueAnswer(app::IDYES);
    Create(d, QStringLiteral("BIGCODE"), QString(), QStringLiteral("VAL"));
    EXPECT_TRUE(SawBox(QStringLiteral("Indexing Completed")));

    // A stopped Reindex says so too and leaves the file.
    const QByteArray built = ReadAll(index);
    stop.calls = 0;
    d->SetBuildObserver(stop_at_40, &stop);
    prompts_.Clear();
    Click(d, CIndexDialog::IDC_REINDEX);
    d->SetBuildObserver(nullptr, nullptr);
    EXPECT_EQ(stop.calls, 40);
    EXPECT_EQ(ReadAll(index), built);
    ASSERT_FALSE(prompts_.boxes().empty());
    EXPECT_EQ(prompts_.boxes().back().text, QStringLiteral("Indexing Stopped: the index files are left as they were"));
  });
  EXPECT_EQ(Walk(table, index), Recnos(Expected("BIGVAL.NTX", "BIGVAL")));
  EXPECT_TRUE(LeftOvers().isEmpty());
}

TEST_F(IndexDialogTest, BadExpressionsAreShownAsTypedAndMakeNoFile) {
  Open("FOXCUST.DBF", {"FOXCUST.FPT"});
  struct Case {
    const char* key;
    const char* filter;
    const char* shown;  // part of the engine's complaint
  } cases[] = {
      {"NAME+", "", "-490"},
      {"NOTES", "", "NOTES"},
      {"NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME", "", "240"},
      {"NAME", "AGE", "Filter should be Logical"},
      {"NAME", "AGE > 1 .AND. AGE > 2 .AND. AGE > 3 .AND. AGE > 4 .AND. AGE > 5 .AND. AGE > 6 .AND. AGE > 7 .AND. "
               "AGE > 8 .AND. AGE > 9 .AND. AGE > 10 .AND. AGE > 11 .AND. AGE > 12 .AND. AGE > 13 .AND. AGE > 14 .AND. "
               "AGE > 15 .AND. AGE > 16 .AND. AGE > 17 .AND. AGE > 18",
       "220"},
      {"NAME", "AGE >", "-"},
  };
  Run([&](CIndexDialog* d) {
    auto* key_line = d->findChild<QLabel*>(QString::fromLatin1(CIndexDialog::kKeyProblemName));
    auto* filter_line = d->findChild<QLabel*>(QString::fromLatin1(CIndexDialog::kFilterProblemName));
    for (const Case& c : cases) {
      prompts_.Clear();
      Create(d, QStringLiteral("BAD"), QStringLiteral("BAD"), QString::fromLatin1(c.key), false, false,
             QString::fromLatin1(c.filter));
      QLabel* line = *c.filter ? filter_line : key_line;
      EXPECT_TRUE(line->isVisible()) << c.key << " " << c.filter;
      EXPECT_TRUE(line->text().contains(QString::fromLatin1(c.shown))) << line->text().toStdString();
      // The press of Create shows the engine's box and makes nothing.
      ASSERT_EQ(prompts_.boxes().size(), 1u) << c.key;
      EXPECT_TRUE(prompts_.boxes()[0].text.contains(QString::fromLatin1(c.shown)));
      EXPECT_FALSE(QFile::exists(fixtures_.Path(QStringLiteral("BAD.CDX"))));
    }
    Snap(d, QStringLiteral("bad-filter"));
    Type(d, CIndexDialog::IDC_FILTER, QStringLiteral("AGE > 30"));
    EXPECT_FALSE(filter_line->isVisible());
    Type(d, CIndexDialog::IDC_KEY, QStringLiteral("NAME+"));
    Snap(d, QStringLiteral("bad-key"));
    Type(d, CIndexDialog::IDC_KEY, QStringLiteral("NAME"));
    EXPECT_FALSE(key_line->isVisible());
    // An incomplete form names what is missing.
    prompts_.Clear();
    Type(d, CIndexDialog::IDC_TAG_NAME, QString());
    Click(d, CIndexDialog::IDC_CREATE);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].caption, QStringLiteral("Instruction"));
    EXPECT_TRUE(app::FindControl<QLineEdit>(d, CIndexDialog::IDC_TAG_NAME)->hasFocus() ||
                QApplication::focusWidget() == nullptr);
  });
  EXPECT_TRUE(LeftOvers().isEmpty());
}

// An index chosen for a table it does not belong to (or in an NTX form
// whose FOR condition or descending order would be lost) is refused with
// the reason and never offered to be made again from this table: the file
// stays as it was, however the user answers. The file dialog starts beside
// the table, not in the folder used last.
TEST_F(IndexDialogTest, AnIndexOfAnotherTableIsRefusedAndLeftAsItIs) {
  struct Case {
    std::vector<test::DbfField> fields;  // empty: CUST itself
    const char* index;
    QString why;
  };
  const Case cases[] = {
      {{{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}},
       "CUSTAMT.NTX",
       QStringLiteral("does not belong to the table R.DBF: its keys are 10 characters long, but its key "
                      "expression AMOUNT gives keys of 8 characters on R.DBF")},
      {{{"NAME", 'C', 10, 0}},
       "CUSTAMT.NTX",
       QStringLiteral("does not belong to the table R.DBF: its key expression AMOUNT cannot be evaluated on R.DBF")},
      {{}, "CUSTDAMT.NTX", QStringLiteral("cannot be opened: its keys are in descending order")},
      {{}, "CUSTA30.NTX", QStringLiteral("cannot be opened: it has a FOR condition")},
  };
  app::InstallIndexRepairOffer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    FixtureDir elsewhere;
    const QString index = elsewhere.Copy(c.index);
    const QByteArray before = ReadAll(index);
    if (c.fields.empty()) {
      Open("CUST.DBF", {"CUST.DBT"});
    } else {
      const QString table = fixtures_.Path(QStringLiteral("R.DBF"));
      test::writeDbf(table.toStdString(), c.fields, {"Smith       123.45", "Jones        -7.00"});
      prompts_.QueueFile(table);
      CFieldList fields;
      app::OpenDatabase(nullptr, true, list_, fields);
      ASSERT_EQ(list_.path, table);
    }
    app::SetLastDirectory(elsewhere.dir());
    Run([&](CIndexDialog* d) {
      prompts_.Clear();
      prompts_.QueueFile(index);
      for (int i = 0; i < 4; ++i) prompts_.QueueAnswer(app::IDYES);  // whatever is offered is taken
      Click(d, CIndexDialog::IDC_OPEN);
      ASSERT_EQ(prompts_.directories().size(), 1u);
      EXPECT_EQ(prompts_.directories()[0], fixtures_.dir());
      ASSERT_EQ(prompts_.boxes().size(), 1u);
      const QString title = QString::fromLatin1(c.index);
      EXPECT_TRUE(prompts_.boxes()[0].text.startsWith(QStringLiteral("The index ") + title + QLatin1Char(' ')))
          << prompts_.boxes()[0].text.toStdString();
      EXPECT_TRUE(prompts_.boxes()[0].text.contains(c.why)) << prompts_.boxes()[0].text.toStdString();
      EXPECT_TRUE(Items(d, CIndexDialog::IDC_OPEN_INDEXES).isEmpty());
    });
    EXPECT_EQ(ReadAll(index), before);
    list_.CloseAll();
  }
  app::InstallIndexRepairHandlers({});
}

// Descending or a Filter Expression with "Clipper" checked is refused with
// the reason and makes no file (an NTX made here would have neither).
TEST_F(IndexDialogTest, NtxDescendingAndFilterAreRefusedNotIgnored) {
  Open("CUST.DBF", {"CUST.DBT"});
  Run([&](CIndexDialog* d) {
    for (const bool descending : {true, false}) {
      prompts_.Clear();
      Create(d, QStringLiteral("BYAMT"), QString(), QStringLiteral("AMOUNT"), false, descending,
             descending ? QString() : QStringLiteral("AGE > 30"));
      ASSERT_EQ(prompts_.boxes().size(), 1u);
      EXPECT_TRUE(prompts_.boxes()[0].text.startsWith(QStringLiteral("An NTX index cannot keep ")))
          << prompts_.boxes()[0].text.toStdString();
      EXPECT_FALSE(QFile::exists(fixtures_.Path(QStringLiteral("BYAMT.NTX"))));
      EXPECT_TRUE(Items(d, CIndexDialog::IDC_OPEN_INDEXES).isEmpty());
    }
  });
}

TEST_F(IndexDialogTest, FifteenthIndexDamagedIndexAndSharedTableAreRefused) {
  const QString table = Open("CUST.DBF", {"CUST.DBT"});
  for (int i = 0; i < 14; ++i) {
    const QString path = fixtures_.Path(QStringLiteral("N%1.NTX").arg(i));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(test::fixturePath("CUSTNAME.NTX")), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  }
  QFile damaged(fixtures_.Path(QStringLiteral("DAMAGED.NTX")));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  QByteArray bytes(1024, '\xff');
  bytes[0] = 6;
  bytes[1] = 0;
  damaged.write(bytes);
  damaged.close();

  Run([&](CIndexDialog* d) {
    prompts_.QueueFile(fixtures_.Path(QStringLiteral("N0.NTX")));
    Click(d, CIndexDialog::IDC_OPEN);
    prompts_.Clear();
    prompts_.QueueFile(fixtures_.Path(QStringLiteral("DAMAGED.NTX")));
    Click(d, CIndexDialog::IDC_OPEN);
    EXPECT_FALSE(prompts_.boxes().empty());  // the engine's report
    EXPECT_EQ(Items(d, CIndexDialog::IDC_OPEN_INDEXES), QStringList{QStringLiteral("N0")});

    for (int i = 1; i < 14; ++i) {
      prompts_.QueueFile(fixtures_.Path(QStringLiteral("N%1.NTX").arg(i)));
      Click(d, CIndexDialog::IDC_OPEN);
    }
    EXPECT_EQ(Items(d, CIndexDialog::IDC_OPEN_INDEXES).size(), 14);
    prompts_.Clear();
    Click(d, CIndexDialog::IDC_OPEN);
    EXPECT_EQ(prompts_.file_dialogs(), 0);  // refused before anything is chosen
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("A work area holds at most 14 indexes"));
    Snap(d, QStringLiteral("fourteen-open"));

    // Another program holding the table keeps Reindex and Create from starting.
    const int other = ::open(QFile::encodeName(table).constData(), O_RDONLY);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    prompts_.Clear();
    const QByteArray before = ReadAll(fixtures_.Path(QStringLiteral("N3.NTX")));
    Click(d, CIndexDialog::IDC_REINDEX);
    Click(d, CIndexDialog::IDC_CLOSE);
    Create(d, QStringLiteral("SHARED"), QString(), QStringLiteral("NAME"));
    ASSERT_EQ(prompts_.boxes().size(), 2u);
    for (const ShownBox& box : prompts_.boxes()) EXPECT_EQ(box.text, QStringLiteral("CUST.DBF Is Open In Another Program"));
    EXPECT_EQ(ReadAll(fixtures_.Path(QStringLiteral("N3.NTX"))), before);
    EXPECT_FALSE(QFile::exists(fixtures_.Path(QStringLiteral("SHARED.NTX"))));
    ::close(other);
  });
  EXPECT_TRUE(LeftOvers().isEmpty());
}

TEST_F(IndexDialogTest, TheToolbarsIndexButtonOpensTheDialog) {
  app::CMainFrame frame(&list_);
  frame.show();
  Open("CUST.DBF", {"CUST.DBT"});
  QToolButton* index = nullptr;
  for (QAction* action : frame.toolbar()->actions())
    if (action->data().toInt() == app::ID_FILE_INDEX)
      index = qobject_cast<QToolButton*>(frame.toolbar()->widgetForAction(action));
  ASSERT_NE(index, nullptr);
  ASSERT_TRUE(index->isEnabled());
  EXPECT_TRUE(frame.CommandAction(app::ID_FILE_INDEX)->isEnabled());
  bool shown = false;
  OnModal([&](QDialog* d) {
    shown = qobject_cast<CIndexDialog*>(d) != nullptr;
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Index Create/Open"));
    Create(d, QStringLiteral("CUSTNAME"), QString(), QStringLiteral("NAME"));
    Click(d, CIndexDialog::IDC_DONE);
  });
  QTest::mouseClick(index, Qt::LeftButton);
  EXPECT_TRUE(shown);
  ASSERT_EQ(list_.indexes->size(), 1u);
  EXPECT_EQ(Walk(list_.path, fixtures_.Path(QStringLiteral("CUSTNAME.NTX"))),
            Recnos(Expected("CUSTNAME.NTX", "CUSTNAME")));
}

TEST_F(IndexDialogTest, ProgressIsDrawnAndFinishedAnnounced) {
  QWidget window;
  window.resize(640, 480);
  app::ShowIndexProgress(37, &window, nullptr, true, false);
  app::CIndexProgressView* view = app::ProgressViewOf(&window);
  EXPECT_EQ(view->percent(), 37);
  app::ShowIndexProgress(100, &window, nullptr, true, true);
  EXPECT_TRUE(view->writing());
  Snap(&window, QStringLiteral("writing"));
  app::ShowIndexProgress(0, &window, nullptr, true, false);
  EXPECT_EQ(view->percent(), 0);
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("Indexing Completed"));
  EXPECT_EQ(prompts_.boxes()[0].caption, QStringLiteral("Index"));
}

TEST_F(IndexDialogTest, TheWindowGrowsTheListsAndRemembersItsSize) {
  QSettings().clear();
  Open("CUST.DBF", {"CUST.DBT"});
  QSize grown;
  Run([&](CIndexDialog* d) {
    const QSize least = d->minimumSize();
    EXPECT_EQ(d->size(), least);
    auto geometry = [d](int id) { return app::FindControl<QWidget>(d, id)->geometry(); };
    const QRect indexes = geometry(CIndexDialog::IDC_OPEN_INDEXES);
    const QRect tags = geometry(CIndexDialog::IDC_TAGS);
    const QRect key = geometry(CIndexDialog::IDC_KEY);
    const QRect cancel = geometry(CIndexDialog::IDC_CANCEL);
    const QRect file = geometry(CIndexDialog::IDC_FILE_NAME);
    d->resize(least + QSize(200, 150));
    ProcessEvents();
    // The index list takes the extra width, both lists the extra height;
    // the key field widens below them, the buttons keep to the right.
    EXPECT_EQ(geometry(CIndexDialog::IDC_OPEN_INDEXES), indexes.adjusted(0, 0, 200, 150));
    EXPECT_EQ(geometry(CIndexDialog::IDC_TAGS), tags.translated(200, 0).adjusted(0, 0, 0, 150));
    EXPECT_EQ(geometry(CIndexDialog::IDC_KEY), key.translated(0, 150).adjusted(0, 0, 200, 0));
    EXPECT_EQ(geometry(CIndexDialog::IDC_CANCEL), cancel.translated(200, 0));
    EXPECT_EQ(geometry(CIndexDialog::IDC_FILE_NAME), file);
    Snap(d, QStringLiteral("grown"));
    // The build's bar is drawn over the progress field where it now is.
    app::CIndexProgressView* view = app::ProgressViewOf(d);
    view->ShowPercent(50, false);
    EXPECT_EQ(view->geometry(), d->rect());
    EXPECT_EQ(view->bar_rect(), geometry(CIndexDialog::IDC_PROGRESS));
    view->ClearPercent();
    grown = ExpectMinimumThenGrow(d, QSize(120, 80));
  });
  Run([&](CIndexDialog* d) { EXPECT_EQ(d->size(), grown); });
  QSettings().clear();
}

// A Visual FoxPro table with QTY I, PRICE Y, SEEN T and RATE B, its
// records in the test's own order of values: CDX tags built by the dialog
// on each binary type order the records as the values do, descending and
// with a FOR condition too.
TEST_F(IndexDialogTest, CdxTagsOnIntegerCurrencyDateTimeAndDoubleFieldsOrderTheValues) {
  const std::vector<engine::DBDNEWFIELD> layout = {{"QTY", 'I', 0, 0, false, false},
                                                   {"PRICE", 'Y', 0, 0, false, false},
                                                   {"SEEN", 'T', 0, 0, false, false},
                                                   {"RATE", 'B', 8, 2, false, false}};
  struct Row {
    const char *qty, *price, *seen, *rate;
  } rows[] = {{"5", "10.5", "01/02/2020 10:00:00", "-1.5"},
              {"-3", "-0.0001", "12/31/1999 23:59:59", "1e10"},
              {"2000000000", "922337203685477.5807", "01/02/2020 09:59:59.999", "0"},
              {"0", "3", "07/04/1776 12:00:00", "-1e-3"},
              {"-2000000000", "-5", "01/01/2100 00:00:00", "2.25"}};
  QByteArray file = NewTableHeader(engine::DbfDialect::visual_foxpro, layout);
  engine::dbBput32le(reinterpret_cast<uint8_t*>(file.data()) + 4, std::size(rows));
  for (const Row& row : rows) {
    file += ' ';
    for (const auto& [type, text] : {std::pair<char, const char*>{'I', row.qty}, {'Y', row.price}, {'T', row.seen}, {'B', row.rate}}) {
      QByteArray bytes;
      QString why;
      ASSERT_TRUE(app::BinaryToStored(type, false, text, &bytes, &why)) << text;
      file += bytes;
    }
  }
  file += '\x1a';
  const QString table = fixtures_.dir() + QStringLiteral("/ORDERS.DBF");
  WriteAndOpen(prompts_, list_, table, file);
  ASSERT_EQ(list_.path, table);
  Run([&](CIndexDialog* d) {
    Create(d, QStringLiteral("ORDERS"), QStringLiteral("QTY"), QStringLiteral("QTY"));
    AddTag(d, QStringLiteral("PRICE"), QStringLiteral("PRICE"), false, true);
    AddTag(d, QStringLiteral("SEEN"), QStringLiteral("SEEN"));
    AddTag(d, QStringLiteral("RATE"), QStringLiteral("RATE"), false, false, QStringLiteral("QTY >= 0"));
    EXPECT_EQ(Items(d, CIndexDialog::IDC_TAGS).size(), 4) << (prompts_.boxes().empty() ? "" : prompts_.boxes()[0].text.toStdString());
    Snap(d, QStringLiteral("binary-tags"));
  });
  const QString cdx = fixtures_.Path(QStringLiteral("ORDERS.CDX"));
  EXPECT_EQ(Walk(table, cdx, "QTY"), (std::vector<long>{5, 2, 4, 1, 3}));
  EXPECT_EQ(Walk(table, cdx, "PRICE"), (std::vector<long>{3, 1, 4, 2, 5}));
  EXPECT_EQ(Walk(table, cdx, "SEEN"), (std::vector<long>{4, 2, 3, 1, 5}));
  EXPECT_EQ(Walk(table, cdx, "RATE"), (std::vector<long>{1, 4, 3}));
  EXPECT_TRUE(LeftOvers().isEmpty());
}

}  // namespace
}  // namespace zephol::apptest
