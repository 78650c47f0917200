// The main window: menu, toolbar, accelerators, the painted work panel with
// its status line, and the routing of every command to its dialog.
//
// The window does no database work itself: each command runs one modal
// dialog on the work area list and repaints the status line afterwards.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <map>

class QAction;
class QFontMetrics;
class QToolBar;

namespace zephol::app {

class CWorkAreaList;

// The status line's text for the list's current database: its path as it
// is on disk and its record count.
QString StatusText(const CWorkAreaList& list);
// The same fitted into `width` pixels of `metrics`' font: the path is
// shortened in its middle so that the record count always shows.
QString StatusLine(const CWorkAreaList& list, const QFontMetrics& metrics, int width, const QString& note = {});
// What the status line says of the current table's sharing: why it is read
// only, or that another program holds it open; empty otherwise.
QString SharingNote(const CWorkAreaList& list);
// One line per open work area for the work panel: the table's path, its
// indexes and its record count, the current one marked.
QStringList WorkAreaLines(const CWorkAreaList& list);
// The main window's title: the program, and the current table's name.
QString FrameTitle(const CWorkAreaList& list);

// The client area below the toolbar: the etched work panel and the sunken
// status strip with the status text.
class WorkPanel : public QWidget {
  Q_OBJECT
 public:
  WorkPanel(CWorkAreaList* list, QWidget* parent);
  // The strip a command invalidates when its dialog closes.
  QRect StatusStripRect() const;
  // The text shown in the status strip, as fitted to it.
  QString ShownStatus() const;
  void SetNote(const QString& note) { note_ = note; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CWorkAreaList* list_;
  QString note_;  // the sharing note after the record count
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
  void OnFileIndex();
  void OnOptionsBrowse();
  void OnOptionsQuery();
  void OnStructure(bool new_table);  // File > New, Options > Modify Structure
  void OnOptionsPack();
  void OnOptionsZap();
  // Append (mode 1) or Edit (mode 2) in the add/edit form.
  void OnOptionsAddEdit(int mode);
  void OnHelpAbout();
  void OnFileExit();
  void OnHelpIndex();

  // Opens the files named when the program started: tables, and after a
  // table the indexes (NTX, CDX) that belong to it.
  void OpenFiles(const QStringList& paths);
  // Shows the current state: status line, work panel and title.
  void RefreshState();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateMenu();
  void CreateToolbar();
  void CreateAccelerators();
  QAction* AddCommand(QMenu* menu, const QString& text, int id);
  // Repaints the status strip after a dialog and enables the commands that
  // write only for a table that may be written.
  void InvalidateStatus();
  bool WritingAllowed(int id) const;
  // Puts the window where it was last, or at a share of the screen.
  void PlaceWindow();

  CWorkAreaList* list_;
  WorkPanel* panel_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  std::map<int, QAction*> actions_;  // command id -> its menu action
};

}  // namespace zephol::app
