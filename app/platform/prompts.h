// Everything that asks the user: message boxes, the open and save file
// dialogs and the help command. All of it goes through one interface, so
// that a test installs a scripted version that answers at once and no
// window waits for a person.
#pragma once

#include <memory>

#include <QString>

class QFileDialog;
class QInputDialog;
class QMessageBox;
class QWidget;

namespace zephol::app {

// Message box styles and answers, with the values the program's callers
// have always passed.
enum : unsigned {
  MB_OK = 0x0000,
  MB_OKCANCEL = 0x0001,
  MB_ABORTRETRYIGNORE = 0x0002,
  MB_YESNOCANCEL = 0x0003,
  MB_YESNO = 0x0004,
  MB_RETRYCANCEL = 0x0005,
  MB_TYPEMASK = 0x000F,
  MB_ICONHAND = 0x0010,
  MB_ICONQUESTION = 0x0020,
  MB_ICONEXCLAMATION = 0x0030,
  MB_ICONASTERISK = 0x0040,
  MB_ICONMASK = 0x00F0,
  MB_DEFBUTTON2 = 0x0100,  // the second button is the default (No of Yes/No, Cancel of OK/Cancel)
  MB_DEFMASK = 0x0F00,
  MB_SYSTEMMODAL = 0x1000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// The caption of a message box shown without one.
inline constexpr const char* kProgramName = "ZEPHOL";

// One entry of a file dialog's filter list.
struct FileFilter {
  QString description;       // e.g. "dBase Files (*.dbf)"
  QString pattern;           // e.g. "*.dbf"
  QString default_extension; // e.g. "dbf", added when the typed name has none
};

class Prompts {
 public:
  virtual ~Prompts() = default;
  // Shows `text`; an empty caption shows the program's name. Returns IDOK,
  // IDCANCEL, IDYES, ... for the button chosen.
  virtual int MessageBox(QWidget* owner, const QString& text, const QString& caption,
                         unsigned style) = 0;
  // The open (`open` true) or save dialog. Returns the full path chosen, or
  // an empty string when the user cancelled.
  virtual QString ChooseFile(QWidget* owner, bool open, const FileFilter& filter,
                             const QString& directory) = 0;
  // Opens the program's help at its index.
  virtual void ShowHelp(QWidget* owner) = 0;
  // Asks for a password (typed unseen) with `text`: true with *password
  // set, false when the user cancelled. The caller keeps it no longer than
  // it needs it.
  virtual bool AskPassword(QWidget* owner, const QString& text, QString* password) = 0;
};

// The prompts in use; the on-screen ones unless a test installed others.
Prompts& UserPrompts();
// Installs `prompts` (null: the on-screen ones again); returns the previous.
Prompts* InstallPrompts(Prompts* prompts);

// The on-screen prompts.
class ScreenPrompts : public Prompts {
 public:
  int MessageBox(QWidget* owner, const QString& text, const QString& caption,
                 unsigned style) override;
  QString ChooseFile(QWidget* owner, bool open, const FileFilter& filter,
                     const QString& directory) override;
  void ShowHelp(QWidget* owner) override;
  bool AskPassword(QWidget* owner, const QString& text, QString* password) override;
};

// The windows the on-screen prompts show, built apart so that a scripted
// version can show (and photograph) the very same window.
std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* owner, const QString& text,
                                             const QString& caption, unsigned style);
// The answer (IDOK, IDYES, ...) for a button of a box built above.
int MessageBoxAnswer(const QMessageBox& box);
// The answer of the box's default button (the one Enter presses).
int DefaultAnswer(const QMessageBox& box);
std::unique_ptr<QFileDialog> BuildFileDialog(QWidget* owner, bool open, const FileFilter& filter,
                                             const QString& directory);
std::unique_ptr<QInputDialog> BuildPasswordDialog(QWidget* owner, const QString& text);

// The help page installed with the program (or beside it in the build
// tree); empty when none is found.
QString HelpFilePath();

}  // namespace zephol::app
