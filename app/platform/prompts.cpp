#include "app/platform/prompts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QScreen>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "app/platform/help_window.h"

namespace zephol::app {
namespace {

ScreenPrompts g_screen;
Prompts* g_prompts = &g_screen;

struct ButtonChoice {
  QMessageBox::StandardButton button;
  int answer;
};

// Buttons of each box type, in the order Windows shows them.
std::vector<ButtonChoice> ButtonsFor(unsigned type) {
  switch (type) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
  }
}

QMessageBox::Icon IconFor(unsigned icon) {
  switch (icon) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

Prompts& UserPrompts() { return *g_prompts; }

Prompts* InstallPrompts(Prompts* prompts) {
  Prompts* previous = g_prompts;
  g_prompts = prompts ? prompts : &g_screen;
  return previous;
}

std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* owner, const QString& text,
                                             const QString& caption, unsigned style) {
  // A system-modal box has no owner and blocks the whole program.
  QWidget* parent = (style & MB_SYSTEMMODAL) ? nullptr : owner;
  auto box = std::make_unique<QMessageBox>(parent);
  box->setWindowTitle(caption.isEmpty() ? QString::fromLatin1(kProgramName) : caption);
  box->setText(text);
  box->setTextFormat(Qt::PlainText);
  box->setIcon(IconFor(style & MB_ICONMASK));
  box->setWindowModality(Qt::ApplicationModal);
  QMessageBox::StandardButtons buttons;
  const auto choices = ButtonsFor(style & MB_TYPEMASK);
  for (const auto& choice : choices) buttons |= choice.button;
  box->setStandardButtons(buttons);
  const bool second = (style & MB_DEFMASK) == MB_DEFBUTTON2 && choices.size() > 1;
  box->setDefaultButton(choices[second ? 1 : 0].button);
  return box;
}

namespace {

int AnswerOf(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Abort: return IDABORT;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Ignore: return IDIGNORE;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return 0;
  }
}

}  // namespace

int DefaultAnswer(const QMessageBox& box) {
  QPushButton* button = box.defaultButton();
  return button ? AnswerOf(box.standardButton(button)) : IDOK;
}

int MessageBoxAnswer(const QMessageBox& box) {
  QAbstractButton* clicked = box.clickedButton();
  if (const int answer = clicked ? AnswerOf(box.standardButton(clicked)) : 0) return answer;
  // Closed without a button (Escape): Cancel, or No, or else OK.
  return box.standardButtons() & QMessageBox::Cancel ? IDCANCEL
         : box.standardButtons() & QMessageBox::No   ? IDNO
                                                     : IDOK;
}

std::unique_ptr<QFileDialog> BuildFileDialog(QWidget* owner, bool open, const FileFilter& filter,
                                             const QString& directory) {
  auto dialog = std::make_unique<QFileDialog>(owner);
  dialog->setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog->setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog->setDirectory(directory.isEmpty() ? QDir::currentPath() : directory);
  // Patterns match whatever the letter case of the name on disk.
  dialog->setNameFilters({filter.description.contains('(') ? filter.description
                                                          : filter.description + " (" + filter.pattern + ")",
                          QStringLiteral("All files (*)")});
  dialog->setDefaultSuffix(filter.default_extension);
  // Read-only files are not offered apart; a save asks before it overwrites.
  dialog->setOption(QFileDialog::DontConfirmOverwrite, open);
  // Large enough for the names, sizes and dates of a directory of tables.
  const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  const QSize room = screen ? screen->availableGeometry().size() : QSize(1024, 768);
  dialog->resize(QSize(std::max(760, room.width() / 2), std::max(480, room.height() / 2)).boundedTo(room));
  return dialog;
}

int ScreenPrompts::MessageBox(QWidget* owner, const QString& text, const QString& caption,
                              unsigned style) {
  auto box = BuildMessageBox(owner, text, caption, style);
  box->exec();
  return MessageBoxAnswer(*box);
}

QString ScreenPrompts::ChooseFile(QWidget* owner, bool open, const FileFilter& filter,
                                  const QString& directory) {
  auto dialog = BuildFileDialog(owner, open, filter, directory);
  if (dialog->exec() != QDialog::Accepted) return {};
  const QStringList files = dialog->selectedFiles();
  return files.isEmpty() ? QString() : QFileInfo(files.front()).absoluteFilePath();
}

std::unique_ptr<QInputDialog> BuildPasswordDialog(QWidget* owner, const QString& text) {
  auto dialog = std::make_unique<QInputDialog>(owner);
  dialog->setObjectName(QStringLiteral("PasswordBox"));
  dialog->setWindowTitle(QString::fromLatin1(kProgramName));
  dialog->setInputMode(QInputDialog::TextInput);
  dialog->setTextEchoMode(QLineEdit::Password);
  dialog->setLabelText(text);
  return dialog;
}

bool ScreenPrompts::AskPassword(QWidget* owner, const QString& text, QString* password) {
  auto dialog = BuildPasswordDialog(owner, text);
  if (dialog->exec() != QDialog::Accepted) return false;
  *password = dialog->textValue();
  return true;
}

QString HelpFilePath() {
  const QString dir = QCoreApplication::applicationDirPath();
  const QString candidates[] = {
      dir + "/../share/zephol/help/zephol.html",           // installed
      dir + "/help/zephol.html",                           // beside the program in the build tree
      QStringLiteral(ZEPHOL_BUILD_HELP "/zephol.html"),    // programs of the build tree elsewhere
  };
  for (const QString& path : candidates) {
    if (QFileInfo::exists(path)) return QFileInfo(path).canonicalFilePath();
  }
  return {};
}

void ScreenPrompts::ShowHelp(QWidget* owner) {
  const QString path = HelpFilePath();
  if (path.isEmpty()) {
    MessageBox(owner, QStringLiteral("Cannot find the help file zephol.html."), QString(),
               MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // The desktop's browser when there is one; else the program's own window.
  if (HasRegisteredBrowser() && QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
  ShowHelpWindow(owner, path);
}

}  // namespace zephol::app
