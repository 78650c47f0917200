// The main window: menu, toolbar, accelerators, the painted work panel with
// its status line, and the routing of every command to its dialog.
//
// The window does no database work itself: each command runs one modal
// dialog on the work area list and repaints the status line afterwards.
#pragma once

#include <QMainWindow>
#include <QString>

#include <map>

class QAction;
class QToolBar;

namespace zephol::app {

class CWorkAreaList;

// The status line's text for the list's current database.
QString StatusText(const CWorkAreaList& list);

// The client area below the toolbar: the etched work panel and the sunken
// status strip with the status text.
class WorkPanel : public QWidget {
  Q_OBJECT
 public:
  WorkPanel(CWorkAreaList* list, QWidget* parent);
  // The strip a command invalidates when its dialog closes.
  QRect StatusStripRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CWorkAreaList* list_;
};

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CMainFrame(CWorkAreaList* list);
  ~CMainFrame() override;

  // Runs one command as the menu, toolbar or accelerator would.
  void OnCommand(int id);
  // The action of a command in the menu (also behind its toolbar button).
  QAction* CommandAction(int id) const;
  QToolBar* toolbar() const { return toolbar_; }
  WorkPanel* work_panel() const { return panel_; }
  CWorkAreaList* work_areas() const { return list_; }

  // Command handlers.
  void OnFileOpen();
  void OnFileSelect();
  void OnFileClose();
  void OnOptionsBrowse();
  void OnOptionsQuery();
  void OnHelpAbout();
  void OnFileExit();
  void OnHelpIndex();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void CreateMenu();
  void CreateToolbar();
  void CreateAccelerators();
  QAction* AddCommand(QMenu* menu, const QString& text, int id);
  // Repaints the status strip after a dialog.
  void InvalidateStatus();

  CWorkAreaList* list_;
  WorkPanel* panel_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  std::map<int, QAction*> actions_;  // command id -> its menu action
};

}  // namespace zephol::app
