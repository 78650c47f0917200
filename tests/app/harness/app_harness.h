// What the application tests share: prompts answered by a script, pictures
// of every window shown, help with modal dialogs, and fixture tables copied
// to a temporary directory.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QString>

#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/platform/prompts.h"

class QDialog;
class QWidget;

namespace zephol::app {
class CWorkAreaList;
}

namespace zephol::apptest {

// One message box the program showed.
struct ShownBox {
  QString text;
  QString caption;  // as shown (the program's name when none was given)
  unsigned style;
  int default_answer;  // what Enter would answer (IDYES, IDNO, ...)
};

// Prompts answered at once from a script. Every message box and file
// dialog is still built as the screen would show it and photographed.
class ScriptedPrompts : public app::Prompts {
 public:
  ScriptedPrompts();
  ~ScriptedPrompts() override;

  // Answers of the file dialogs in turn; an empty string cancels, and so
  // does every dialog once the script has run out.
  void QueueFile(const QString& path) { files_.push_back(path); }
  // Answers of the message boxes in turn; IDOK once the script has run out.
  void QueueAnswer(int answer) { answers_.push_back(answer); }
  // Answers of the password prompts in turn; a cancel once the script has run out.
  void QueuePassword(const QString& password) { passwords_.push_back(password); }
  // The texts the password prompts asked with.
  const std::vector<QString>& password_questions() const { return password_questions_; }

  const std::vector<ShownBox>& boxes() const { return boxes_; }
  int file_dialogs() const { return file_dialogs_; }
  const std::vector<app::FileFilter>& filters() const { return filters_; }
  // The directory each file dialog started in.
  const std::vector<QString>& directories() const { return directories_; }
  int help_requests() const { return help_requests_; }
  void Clear();

  int MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned style) override;
  QString ChooseFile(QWidget* owner, bool open, const app::FileFilter& filter, const QString& directory) override;
  void ShowHelp(QWidget* owner) override;
  bool AskPassword(QWidget* owner, const QString& text, QString* password) override;

 private:
  app::Prompts* previous_;
  std::deque<QString> files_;
  std::deque<int> answers_;
  std::deque<QString> passwords_;
  std::vector<QString> password_questions_;
  std::vector<ShownBox> boxes_;
  std::vector<app::FileFilter> filters_;
  std::vector<QString> directories_;
  int file_dialogs_ = 0;
  int help_requests_ = 0;
};

// Saves a picture of `widget` as <build>/screenshots/<suite>.<test>-<name>.png.
void Snap(QWidget* widget, const QString& name);

// Runs `action` on the modal dialog that the next blocking call shows, once
// it is on the screen; the action must end the dialog. A dialog left open
// fails the test and is closed.
void OnModal(std::function<void(QDialog*)> action);

// Lets posted events (paints, deferred deletes) run.
void ProcessEvents();

// Counts the paint events `widget` gets while the counter lives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget);
  ~PaintCounter() override;
  int count() const { return count_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* widget_;
  int count_ = 0;
};

// A fixture copied (with its companions) into a fresh directory.
class FixtureDir {
 public:
  FixtureDir();
  ~FixtureDir();
  // Copies tests/fixtures/<name> here and returns the copy's full path.
  QString Copy(const std::string& name);
  QString Path(const QString& name) const;
  const QString& dir() const { return dir_; }

 private:
  QString dir_;
};

// Copies `table` and its companions into `fixtures` and opens it through
// the file dialog as the current table of `list`; returns its path.
QString OpenFixtureTable(ScriptedPrompts& prompts, FixtureDir& fixtures, app::CWorkAreaList& list,
                         const std::string& table, std::initializer_list<const char*> companions = {});

// Opens CUST.DBF (copied into `fixtures`) in `list` and runs the query
// window on it, with the prompts cleared first; returns the window's result.
int RunQueryWindowOnCust(ScriptedPrompts& prompts, FixtureDir& fixtures, app::CWorkAreaList& list);

// The whole content of a file.
QByteArray ReadAll(const QString& path);

// A resizable dialog will not go below its minimum (template) size; it is
// left `extra` larger than that, and the size it then has is returned.
QSize ExpectMinimumThenGrow(QWidget* dialog, const QSize& extra);

}  // namespace zephol::apptest
