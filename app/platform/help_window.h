// The help page shown inside the program, for desktops where no web
// browser is registered: a window over the installed HTML page.
#pragma once

#include <QDialog>

class QTextBrowser;

namespace zephol::app {

class HelpWindow : public QDialog {
  Q_OBJECT
 public:
  HelpWindow(QWidget* parent, const QString& page);
  QTextBrowser* browser() const { return browser_; }

 protected:
  void done(int result) override;

 private:
  QTextBrowser* browser_;
};

// Shows the page in the program's one help window (made on first use, kept
// for later requests, not modal) and returns it.
HelpWindow* ShowHelpWindow(QWidget* owner, const QString& page);

// True when the desktop has a program registered to open web pages.
bool HasRegisteredBrowser();

}  // namespace zephol::app
