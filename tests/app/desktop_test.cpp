// The program on the desktop: remembered window places, the status line
// and work panel, the title, namesake tables, damaged tables, files named
// at start, the help window, the shortcuts and the file dialog.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>

#include <memory>

#include "app/data/choose_file.h"
#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/dialogs/index_dialog.h"
#include "app/platform/controls.h"
#include "app/platform/help_window.h"
#include "app/platform/prompts.h"
#include "app/platform/settings.h"
#include "app/shell/commands.h"
#include "app/shell/main_frame.h"
#include "app/shell/sign_on_box.h"
#include "harness/app_harness.h"

namespace zephol::apptest {
namespace {

using app::CMainFrame;
using app::CWorkAreaList;

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { QSettings().clear(); }
  void TearDown() override {
    frame_.reset();
    ProcessEvents();
    QSettings().clear();
  }
  CMainFrame* Frame() {
    if (!frame_) {
      frame_ = std::make_unique<CMainFrame>(&list_);
      frame_->show();
      ProcessEvents();
    }
    return frame_.get();
  }
  void Run(int id) {
    Frame()->CommandAction(id)->trigger();
    ProcessEvents();
  }
  QString OpenCopy(FixtureDir& dir, const std::string& table, std::initializer_list<const char*> companions = {}) {
    for (const char* name : companions) dir.Copy(name);
    const QString path = dir.Copy(table);
    prompts_.QueueFile(path);
    Run(app::ID_FILE_OPEN);
    return path;
  }
  // A copy of `table` with its file cut to `length` bytes.
  QString CutCopy(const std::string& table, const QString& name, qint64 length) {
    const QString path = fixtures_.Copy(table);
    const QString cut = fixtures_.Path(name);
    QFile::rename(path, cut);
    QFile file(cut);
    EXPECT_TRUE(file.resize(length));
    return cut;
  }

  ScriptedPrompts prompts_;
  CWorkAreaList list_;
  std::unique_ptr<CMainFrame> frame_;
  FixtureDir fixtures_;
};

TEST_F(DesktopTest, TheMainWindowStartsAtAShareOfTheScreenAndComesBackWhereItWas) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  CMainFrame* frame = Frame();
  EXPECT_GE(frame->width(), std::min(screen.width(), 640));
  EXPECT_LT(frame->width(), screen.width());
  EXPECT_NEAR(frame->geometry().center().x(), screen.center().x(), 2);
  frame->setGeometry(QRect(screen.topLeft() + QPoint(30, 40), QSize(700, 500)));
  ProcessEvents();
  const QRect placed = frame->geometry();
  frame->close();
  frame_.reset();
  // The next run puts it where it was.
  CMainFrame* again = Frame();
  EXPECT_EQ(again->geometry(), placed);
}

TEST_F(DesktopTest, TheStatusLineShortensThePathInItsMiddleAndAlwaysShowsTheCount) {
  FixtureDir deep;
  const QString dir = deep.dir() + QStringLiteral("/a-rather-long-directory-name/and-another-one-below-it");
  ASSERT_TRUE(QDir().mkpath(dir));
  QFile::copy(fixtures_.Copy("CUST.DBF"), dir + QStringLiteral("/Lower.dbf"));
  QFile::copy(fixtures_.Copy("CUST.DBT"), dir + QStringLiteral("/Lower.dbt"));
  prompts_.QueueFile(dir + QStringLiteral("/Lower.dbf"));
  Run(app::ID_FILE_OPEN);
  ASSERT_TRUE(list_.HasCurrent());
  // As on disk: no letter is changed.
  EXPECT_TRUE(app::StatusText(list_).contains(QStringLiteral("/Lower.dbf")));
  const QFontMetrics metrics(QApplication::font());
  for (int width : {360, 500, 2000}) {
    const QString line = app::StatusLine(list_, metrics, width);
    EXPECT_TRUE(line.endsWith(QStringLiteral("Record Count: 60"))) << line.toStdString();
    EXPECT_TRUE(line.startsWith(QStringLiteral("Selected:  "))) << line.toStdString();
    if (width < 2000) {
      EXPECT_TRUE(line.contains(QChar(0x2026))) << line.toStdString();
      EXPECT_LE(metrics.horizontalAdvance(line), width + metrics.horizontalAdvance(QChar(0x2026)));
    } else {
      EXPECT_EQ(line, app::StatusText(list_));
    }
  }
  Frame()->resize(420, 300);
  Snap(Frame(), QStringLiteral("narrow-status"));
  EXPECT_TRUE(Frame()->work_panel()->ShownStatus().endsWith(QStringLiteral("Record Count: 60")));
}

TEST_F(DesktopTest, TheWorkPanelListsTheOpenTablesAndTheTitleNamesTheCurrentOne) {
  EXPECT_TRUE(app::WorkAreaLines(list_).isEmpty());
  const QString cust = OpenCopy(fixtures_, "CUST.DBF", {"CUST.DBT"});
  const app::ChosenIndex index =
      app::OpenIndexForChoice(nullptr, list_, {fixtures_.Copy("CUSTNAME.NTX"), QStringLiteral("CUSTNAME.NTX")}, true);
  ASSERT_TRUE(list_.OpenIndexFile(index.path, index.handle, true));
  const QString fox = OpenCopy(fixtures_, "FOXCUST.DBF", {"FOXCUST.FPT"});
  EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("FOXCUST.DBF - Zephol"));
  const QStringList lines = app::WorkAreaLines(list_);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].contains(cust)) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("60 records"))) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("CUSTNAME.NTX"))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("> ") + fox)) << lines[1].toStdString();
  Snap(Frame(), QStringLiteral("work-panel"));
}

// The work panel repaints its lines when the index dialog closes, so that
// the index made there shows at once.
TEST_F(DesktopTest, TheWorkPanelShowsTheIndexesTheIndexDialogLeftOpen) {
  OpenCopy(fixtures_, "CUST.DBF", {"CUST.DBT"});
  ProcessEvents();
  std::unique_ptr<PaintCounter> paints;
  OnModal([&](QDialog* d) {
    ProcessEvents();
    app::FindControl<QLineEdit>(d, app::CIndexDialog::IDC_FILE_NAME)->setText(QStringLiteral("BYCITY"));
    app::FindControl<QLineEdit>(d, app::CIndexDialog::IDC_KEY)->setText(QStringLiteral("CITY"));
    app::FindControl<QPushButton>(d, app::CIndexDialog::IDC_CREATE)->click();
    ProcessEvents();
    paints = std::make_unique<PaintCounter>(Frame()->work_panel());
    app::FindControl<QPushButton>(d, app::CIndexDialog::IDC_DONE)->click();
  });
  Run(app::ID_FILE_INDEX);
  ASSERT_NE(paints, nullptr);
  EXPECT_GE(paints->count(), 1);
  const QStringList lines = app::WorkAreaLines(list_);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains(QStringLiteral("BYCITY.NTX"))) << lines[0].toStdString();
}

// Another process that holds `path` open, shared, as every program of ours
// does, until it is let go.
class OtherHolder {
 public:
  explicit OtherHolder(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // The child only makes calls that are safe after a fork.
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(name.constData(), O_RDONLY);
      const char held = fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? 'y' : 'n';
      if (::write(ready[1], &held, 1) != 1) ::_exit(1);
      char done = 0;
      while (::read(release[0], &done, 1) < 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char held = 'n';
    held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 'y';
    ::close(ready[0]);
  }
  ~OtherHolder() { Release(); }
  bool held() const { return held_; }
  void Release() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

TEST_F(DesktopTest, AnotherProgramHoldingTheTableShowsInTheStatusLine) {
  const QString path = OpenCopy(fixtures_, "CUST.DBF", {"CUST.DBT"});
  // Our own hold on the table does not count.
  EXPECT_EQ(app::SharingNote(list_), QString());
  OtherHolder other(path);
  ASSERT_TRUE(other.held());
  EXPECT_EQ(app::SharingNote(list_), QStringLiteral("in use by another program"));
  Frame()->RefreshState();
  EXPECT_TRUE(Frame()->work_panel()->ShownStatus().endsWith(QStringLiteral("Record Count: 60    (in use by another program)")))
      << Frame()->work_panel()->ShownStatus().toStdString();
  Snap(Frame(), QStringLiteral("in-use"));
  other.Release();
  EXPECT_EQ(app::SharingNote(list_), QString());
}

// A header whose record length is one short of the fields' is read by the
// fields, and the status line says so.
TEST_F(DesktopTest, ARecordLengthOneOffTheFieldsShowsInTheStatusLine) {
  const QString path = fixtures_.Copy("CUST.DBF");
  fixtures_.Copy("CUST.DBT");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(10));
    ASSERT_EQ(file.write(QByteArray("\x43\x00", 2)), 2);  // 67: the fields make 68
  }
  prompts_.QueueFile(path);
  Run(app::ID_FILE_OPEN);
  ASSERT_EQ(list_.path, path);
  EXPECT_EQ(list_.record_count, 60);
  const QString warning =
      QStringLiteral("the header's record length 67 disagrees with the fields' 68: the records are read by the fields");
  EXPECT_EQ(app::SharingNote(list_), warning);
  Frame()->RefreshState();
  EXPECT_TRUE(Frame()->work_panel()->ShownStatus().endsWith(QStringLiteral("Record Count: 60    (") + warning + ")"))
      << Frame()->work_panel()->ShownStatus().toStdString();
}

TEST_F(DesktopTest, NamesakeTablesAreToldApartInSelectAndClose) {
  FixtureDir other;
  OpenCopy(fixtures_, "CUST.DBF", {"CUST.DBT"});
  const QString second = OpenCopy(other, "CUST.DBF", {"CUST.DBT"});
  OpenCopy(fixtures_, "FOXCUST.DBF", {"FOXCUST.FPT"});
  ASSERT_EQ(list_.GetCount(), 3);
  // Select: the namesakes with their directories, a double-click confirms.
  OnModal([&](QDialog* dialog) {
    auto* names = app::FindControl<QListWidget>(dialog, 205);
    ASSERT_EQ(names->count(), 3);
    QStringList shown;
    for (int i = 0; i < 3; ++i) shown << names->item(i)->text();
    const QString first_name = QStringLiteral("CUST.DBF  (%1)").arg(fixtures_.dir());
    const QString second_name = QStringLiteral("CUST.DBF  (%1)").arg(other.dir());
    EXPECT_TRUE(shown.contains(first_name)) << first_name.toStdString();
    EXPECT_TRUE(shown.contains(second_name)) << second_name.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("FOXCUST.DBF")));
    Snap(dialog, QStringLiteral("use-box-namesakes"));
    QListWidgetItem* item = names->item(static_cast<int>(shown.indexOf(second_name)));
    const QRect place = names->visualItemRect(item);
    QTest::mouseClick(names->viewport(), Qt::LeftButton, {}, place.center());
    QTest::mouseDClick(names->viewport(), Qt::LeftButton, {}, place.center());
  });
  Run(app::ID_FILE_SELECT);
  EXPECT_EQ(list_.path, second);
  // Close starts on the current table, and Enter closes it.
  OnModal([&](QDialog* dialog) {
    auto* names = app::FindControl<QComboBox>(dialog, 303);
    EXPECT_EQ(names->currentText(), QStringLiteral("CUST.DBF  (%1)").arg(other.dir()));
    Snap(dialog, QStringLiteral("close-box-current"));
    QTest::keyClick(dialog, Qt::Key_Return);
  });
  Run(app::ID_FILE_CLOSE);
  ASSERT_EQ(list_.GetCount(), 2);
  // F1 helps from inside a dialog too.
  prompts_.Clear();
  OnModal([&](QDialog* dialog) {
    QTest::keyClick(dialog, Qt::Key_F1);
    EXPECT_EQ(prompts_.help_requests(), 1);
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  Run(app::ID_FILE_SELECT);
  EXPECT_FALSE(list_.HasCurrent());
  for (const auto& area : list_.areas()) EXPECT_NE(area->path, second);
}

TEST_F(DesktopTest, DamagedTablesSaySo) {
  // CUST.DBF: 60 records of 68 bytes after a 258-byte header. Cut after 40
  // whole records and a half.
  const QString cut = CutCopy("CUST.DBF", QStringLiteral("CUT.DBF"), 258 + 40 * 68 + 30);
  QFile::copy(fixtures_.Copy("CUST.DBT"), fixtures_.Path(QStringLiteral("CUT.DBT")));
  prompts_.QueueFile(cut);
  Run(app::ID_FILE_OPEN);
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  const QString warning = prompts_.boxes()[0].text;
  EXPECT_TRUE(warning.contains(cut)) << warning.toStdString();
  EXPECT_TRUE(warning.contains(QStringLiteral("60"))) << warning.toStdString();
  EXPECT_TRUE(warning.contains(QStringLiteral("40"))) << warning.toStdString();
  ASSERT_TRUE(list_.HasCurrent());
  EXPECT_EQ(list_.record_count, 40);
  EXPECT_TRUE(app::StatusText(list_).endsWith(QStringLiteral("Record Count: 40")));

  // Files too short to be tables.
  for (qint64 length : {0, 100}) {
    prompts_.Clear();
    const QString name = QStringLiteral("SHORT%1.DBF").arg(length);
    const QString path = CutCopy("CUST.DBF", name, length);
    prompts_.QueueFile(path);
    Run(app::ID_FILE_OPEN);
    ASSERT_EQ(prompts_.boxes().size(), 1u) << length;
    EXPECT_EQ(prompts_.boxes()[0].text, path + QStringLiteral(" is damaged or not a table: The header is cut short."))
        << length;
    EXPECT_EQ(list_.GetCount(), 1) << length;
    EXPECT_EQ(ReadAll(path).size(), length);
  }
}

TEST_F(DesktopTest, FilesNamedAtStartAreOpened) {
  FixtureDir other;
  const QString cust = fixtures_.Copy("CUST.DBF");
  fixtures_.Copy("CUST.DBT");
  const QString ntx = fixtures_.Copy("CUSTNAME.NTX");
  const QString fox = other.Copy("FOXCUST.DBF");
  other.Copy("FOXCUST.FPT");
  const QString cdx = other.Copy("FOXCUST.CDX");
  Frame()->OpenFiles({cust, ntx, fox, cdx, cust});
  EXPECT_EQ(list_.GetCount(), 2);
  // The last name was open already.
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("File is already open!!"));
  EXPECT_EQ(list_.path, fox);
  ASSERT_NE(list_.indexes, nullptr);
  ASSERT_EQ(list_.indexes->size(), 1u);
  EXPECT_FALSE(list_.indexes->front().is_clipper());
  const app::CWorkArea* first = list_.areas().front().get();
  EXPECT_EQ(first->path, cust);
  ASSERT_EQ(first->indexes.size(), 1u);
  EXPECT_EQ(first->indexes.front().file.path, ntx);
  EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("FOXCUST.DBF - Zephol"));
  // An index named before any table is refused.
  CWorkAreaList empty;
  CMainFrame frame(&empty);
  prompts_.Clear();
  frame.OpenFiles({ntx});
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(DesktopTest, HelpOpensInsideTheProgram) {
  const QString page = app::HelpFilePath();
  ASSERT_FALSE(page.isEmpty());
  app::HelpWindow* window = app::ShowHelpWindow(Frame(), page);
  ProcessEvents();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  const QString text = window->browser()->toPlainText();
  // The page describes every command there is and how values are shown.
  for (const char* words : {"Open", "Select", "Close", "Browse", "Delete/Recall", "MM/DD/YYYY", "index"})
    EXPECT_TRUE(text.contains(QLatin1String(words), Qt::CaseInsensitive)) << words;
  Snap(window, QStringLiteral("help-window"));
  // Asked again, the same window comes up.
  EXPECT_EQ(app::ShowHelpWindow(Frame(), page), window);
  window->close();
}

TEST_F(DesktopTest, TheFileDialogOffersTablesAndAllFilesAndRemembersItsDirectory) {
  FixtureDir other;
  OpenCopy(other, "CUST.DBF", {"CUST.DBT"});
  EXPECT_EQ(app::LastDirectory(), other.dir());
  std::unique_ptr<QFileDialog> dialog =
      app::BuildFileDialog(Frame(), true, app::FilterForKind('D'), app::LastDirectory());
  EXPECT_EQ(dialog->nameFilters(), QStringList({QStringLiteral("Tables (*.dbf *.DBF)"), QStringLiteral("All files (*)")}));
  EXPECT_GE(dialog->width(), 760);
  EXPECT_EQ(dialog->directory().absolutePath(), other.dir());
}

TEST_F(DesktopTest, CtrlOOpensAndCtrlQQuits) {
  CMainFrame* frame = Frame();
  frame->activateWindow();
  QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
  ProcessEvents();
  EXPECT_EQ(prompts_.file_dialogs(), 1);
  QApplication::setActiveWindow(frame);
  QTest::keyClick(frame, Qt::Key_Q, Qt::ControlModifier);
  ProcessEvents();
  EXPECT_FALSE(frame->isVisible());
}

TEST_F(DesktopTest, TheSignOnPictureStandsInTheMiddleOfTheScreen) {
  app::CSignOnBox box;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_NEAR(box.geometry().center().x(), screen.center().x(), 2);
  EXPECT_NEAR(box.geometry().center().y(), screen.center().y(), 2);
}

}  // namespace
}  // namespace zephol::apptest
