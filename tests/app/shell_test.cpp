// The main window: menu, toolbar, status line, the Select and Close
// preconditions, File/Open, About, help and the sign-on picture.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "app/data/work_area.h"
#include "app/platform/controls.h"
#include "app/platform/prompts.h"
#include "app/shell/about_box.h"
#include "app/shell/commands.h"
#include "app/shell/main_frame.h"
#include "app/shell/sign_on_box.h"
#include "harness/app_harness.h"

namespace zephol::apptest {
namespace {

using app::CMainFrame;
using app::CWorkAreaList;

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = std::make_unique<CMainFrame>(&list_);
    frame_->show();
    ProcessEvents();
  }
  void TearDown() override {
    frame_.reset();
    ProcessEvents();
  }
  void Run(int id) {
    QAction* action = frame_->CommandAction(id);
    ASSERT_NE(action, nullptr) << id;
    action->trigger();
    ProcessEvents();
  }

  ScriptedPrompts prompts_;
  CWorkAreaList list_;
  std::unique_ptr<CMainFrame> frame_;
  FixtureDir fixtures_;
};

TEST_F(ShellTest, MenuHoldsEveryCommandWithItsId) {
  struct Item {
    const char* menu;
    const char* text;
    int id;
    bool enabled;
  };
  const Item items[] = {
      {"&File", "&New", 11, true},            {"&File", "&Open", 10, true},
      {"&File", "&Select", 13, true},         {"&File", "&Close", 14, true},
      {"&File", "&Index", 15, true},         {"&File", "E&xit", 16, true},
      {"&Options", "&Modify Structure", 20, true}, {"&Options", "&Browse", 21, true},
      {"&Options", "&Append", 22, true},      {"&Options", "&Edit", 23, true},
      {"&Options", "&Query", 24, true},       {"&Options", "&Pack", 27, true},
      {"&Options", "&Zap", 26, true},         {"&Help", "&Using Zephol\tF1", 57666, true},
      {"&Help", "&About Zephol", 25, true},
  };
  for (const Item& item : items) {
    QAction* action = frame_->CommandAction(item.id);
    ASSERT_NE(action, nullptr) << item.id;
    EXPECT_EQ(action->text(), QString::fromLatin1(item.text)) << item.id;
    EXPECT_EQ(action->isEnabled(), item.enabled) << item.id;
    EXPECT_TRUE(action->text().contains('&')) << item.text << " has no Alt letter";
    bool found = false;
    for (QMenu* menu : frame_->findChildren<QMenu*>()) {
      if (menu->title() == QLatin1String(item.menu) && menu->actions().contains(action)) found = true;
    }
    EXPECT_TRUE(found) << item.text << " is not in " << item.menu;
  }
  // Pack comes before Zap in the menu although its id is higher.
  QMenu* options = nullptr;
  for (QMenu* menu : frame_->findChildren<QMenu*>()) {
    if (menu->title() == QLatin1String("&Options")) options = menu;
  }
  ASSERT_NE(options, nullptr);
  const auto actions = options->actions();
  EXPECT_LT(actions.indexOf(frame_->CommandAction(27)), actions.indexOf(frame_->CommandAction(26)));
  EXPECT_EQ(frame_->windowTitle(), QStringLiteral("Zephol"));
  // The standard shortcuts.
  EXPECT_EQ(frame_->CommandAction(app::ID_FILE_OPEN)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(frame_->CommandAction(app::ID_FILE_EXIT)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  Snap(frame_.get(), QStringLiteral("main-window"));
}

TEST_F(ShellTest, ToolbarHasTwelveButtonsInOrder) {
  const int expected[] = {11, 10, 13, 14, 15, 20, 21, 22, 23, 24, 27, 26};
  const auto actions = frame_->toolbar()->actions();
  ASSERT_EQ(actions.size(), 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(actions[i]->data().toInt(), expected[i]) << i;
    auto* button = qobject_cast<QToolButton*>(frame_->toolbar()->widgetForAction(actions[i]));
    ASSERT_NE(button, nullptr);
    // Faces drawn as text at run time, at least the old button size.
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextOnly);
    EXPECT_GE(button->width(), 47);
    EXPECT_GE(button->height(), 29);
  }
  const char* faces[] = {"Create", "Open", "Select", "Close", "Index", "Modify\nStructure",
                         "Browse", "Append", "Edit", "Query", "Pack", "Zap"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(actions[i]->text(), QString::fromLatin1(faces[i])) << i;
}

TEST_F(ShellTest, SelectAndCloseWithNothingOpenSayNoDatabasesAreOpen) {
  EXPECT_EQ(app::StatusText(list_), QStringLiteral("Selected:  NONE"));
  for (int id : {app::ID_FILE_SELECT, app::ID_FILE_CLOSE}) {
    prompts_.Clear();
    Run(id);
    ASSERT_EQ(prompts_.boxes().size(), 1u) << id;
    EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("No Databases Are Open"));
    EXPECT_EQ(prompts_.boxes()[0].caption, QStringLiteral("ZEPHOL"));
    EXPECT_EQ(prompts_.boxes()[0].style & app::MB_ICONMASK, app::MB_ICONEXCLAMATION);
  }
}

TEST_F(ShellTest, OpenShowsThePathAsOnDiskAndTheRecordCount) {
  const QString path = fixtures_.Copy("CUST.DBF");
  fixtures_.Copy("CUST.DBT");
  prompts_.QueueFile(path);
  // The toolbar's second button is Open.
  auto* open = qobject_cast<QToolButton*>(frame_->toolbar()->widgetForAction(frame_->toolbar()->actions()[1]));
  ASSERT_NE(open, nullptr);
  QTest::mouseClick(open, Qt::LeftButton);
  ProcessEvents();
  EXPECT_TRUE(prompts_.boxes().empty()) << prompts_.boxes().front().text.toStdString();
  ASSERT_EQ(prompts_.filters().size(), 1u);
  EXPECT_EQ(prompts_.filters()[0].description, QStringLiteral("Tables (*.dbf *.DBF)"));
  EXPECT_EQ(list_.file_title, QStringLiteral("CUST.DBF"));
  EXPECT_EQ(app::StatusText(list_),
            QStringLiteral("Selected:  ") + path + QStringLiteral("            Record Count: 60"));
  EXPECT_EQ(frame_->windowTitle(), QStringLiteral("CUST.DBF - Zephol"));
  Snap(frame_.get(), QStringLiteral("after-open"));
}

TEST_F(ShellTest, TheSameFileTwiceIsRefusedANamesakeElsewhereOpens) {
  const QString path = fixtures_.Copy("CUST.DBF");
  fixtures_.Copy("CUST.DBT");
  prompts_.QueueFile(path);
  Run(app::ID_FILE_OPEN);
  ASSERT_EQ(list_.GetCount(), 1);
  // The same file again, by another name for it, is refused.
  const QString link = fixtures_.Path(QStringLiteral("LINK.DBF"));
  ASSERT_TRUE(QFile::link(path, link));
  prompts_.QueueFile(link);
  Run(app::ID_FILE_OPEN);
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("File is already open!!"));
  EXPECT_EQ(prompts_.boxes()[0].caption, QStringLiteral("Open Error: ") + link);
  EXPECT_TRUE(prompts_.boxes()[0].style & app::MB_SYSTEMMODAL);
  EXPECT_EQ(list_.GetCount(), 1);
  // A table of the same name in another directory is another table.
  FixtureDir other;
  const QString second = other.Copy("CUST.DBF");
  other.Copy("CUST.DBT");
  prompts_.QueueFile(second);
  Run(app::ID_FILE_OPEN);
  EXPECT_EQ(list_.GetCount(), 2);
  EXPECT_EQ(list_.path, second);
}

TEST_F(ShellTest, FilesThatAreNoTablesAreReportedAndTheDialogComesAgain) {
  // A file that cannot be opened, then one that is not a table, then cancel.
  const QString missing = fixtures_.Path(QStringLiteral("MISSING.DBF"));
  const QString garbage = fixtures_.Path(QStringLiteral("JUNK.DBF"));
  {
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a table at all, just some text of some length.................");
  }
  const QByteArray before = ReadAll(garbage);
  prompts_.QueueFile(missing);
  prompts_.QueueFile(garbage);
  Run(app::ID_FILE_OPEN);
  EXPECT_EQ(prompts_.file_dialogs(), 3);
  ASSERT_EQ(prompts_.boxes().size(), 2u);
  EXPECT_TRUE(prompts_.boxes()[0].text.contains(missing)) << prompts_.boxes()[0].text.toStdString();
  // The version byte is the letter t.
  EXPECT_EQ(prompts_.boxes()[1].text, garbage + QStringLiteral(" is damaged or not a table: Version byte 0x74: no known table format."));
  EXPECT_TRUE(list_.IsEmpty());
  EXPECT_FALSE(list_.HasCurrent());
  EXPECT_FALSE(QFileInfo::exists(missing));
  EXPECT_EQ(ReadAll(garbage), before);
  EXPECT_EQ(app::StatusText(list_), QStringLiteral("Selected:  NONE"));
}

TEST_F(ShellTest, ClosingTheCurrentTableEmptiesTheStatusLine) {
  const QString path = fixtures_.Copy("CUST.DBF");
  fixtures_.Copy("CUST.DBT");
  prompts_.QueueFile(path);
  Run(app::ID_FILE_OPEN);
  ASSERT_TRUE(list_.HasCurrent());
  OnModal([](QDialog* dialog) {
    Snap(dialog, QStringLiteral("close-box"));
    auto* names = app::FindControl<QComboBox>(dialog, 303);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->count(), 1);
    names->setCurrentIndex(0);
    QTest::mouseClick(app::FindControl<QPushButton>(dialog, 301), Qt::LeftButton);
  });
  Run(app::ID_FILE_CLOSE);
  EXPECT_TRUE(list_.IsEmpty());
  EXPECT_EQ(app::StatusText(list_), QStringLiteral("Selected:  NONE"));
  Snap(frame_.get(), QStringLiteral("after-close"));
}

TEST_F(ShellTest, AboutShowsTheProgramAndOkEndsIt) {
  int seen = 0;
  OnModal([&seen](QDialog* dialog) {
    ++seen;
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Zephol"));
    bool line = false;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      line = line || label->text() == QStringLiteral("xBase table utility");
    }
    EXPECT_TRUE(line);
    Snap(dialog, QStringLiteral("about"));
    QTest::mouseClick(app::FindControl<QPushButton>(dialog, 1), Qt::LeftButton);
  });
  Run(app::ID_HELP_ABOUT);
  EXPECT_EQ(seen, 1);
}

TEST_F(ShellTest, F1OpensTheHelpPage) {
  QTest::keyClick(frame_.get(), Qt::Key_F1);
  ProcessEvents();
  EXPECT_EQ(prompts_.help_requests(), 1);
  // The page lies beside the program in the build tree.
  EXPECT_FALSE(app::HelpFilePath().isEmpty());
}

TEST_F(ShellTest, ExitClosesTheMainWindow) {
  ASSERT_TRUE(frame_->isVisible());
  Run(app::ID_FILE_EXIT);
  EXPECT_FALSE(frame_->isVisible());
}

// The sign-on picture: which events end it.
struct SignOnCase {
  const char* name;
  std::function<void(QWidget*)> event;
  bool ends;
};

TEST(SignOnBoxTest, LeftClickTimerAndAnyKeyEndItARightClickDoesNot) {
  const SignOnCase cases[] = {
      {"left click", [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 10)); }, true},
      {"right click", [](QWidget* w) { QTest::mouseClick(w, Qt::RightButton, {}, QPoint(10, 10)); }, false},
      {"ordinary key", [](QWidget* w) { QTest::keyClick(w, Qt::Key_A); }, true},
      {"escape", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, true},
      {"system key", [](QWidget* w) { QTest::keyClick(w, Qt::Key_X, Qt::AltModifier); }, true},
      {"timer", [](QWidget* w) { static_cast<app::CSignOnBox*>(w)->OnTimer(); }, true},
  };
  for (const SignOnCase& c : cases) {
    app::CSignOnBox box;
    bool still_open = false;
    OnModal([&](QDialog* dialog) {
      ProcessEvents();
      EXPECT_TRUE(static_cast<app::CSignOnBox*>(dialog)->timer_running()) << c.name;
      if (std::string(c.name) == "left click") Snap(dialog, QStringLiteral("sign-on"));
      c.event(dialog);
      ProcessEvents();
      still_open = dialog->isVisible();
      if (still_open) dialog->done(0);
    });
    const int result = box.DoModal();
    EXPECT_EQ(still_open, !c.ends) << c.name;
    if (c.ends) {
      EXPECT_EQ(result, 1) << c.name;
    }
    EXPECT_TRUE(app::g_sign_on_drawn) << c.name;
  }
}

}  // namespace
}  // namespace zephol::apptest
