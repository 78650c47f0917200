// The progress of an index build: the percentage bar and the tag being
// rebuilt, drawn over the index dialog (the Pack dialog draws its bar the
// same way), and the record the engine's builds call back through.
//
// The engine calls ShowIndexProgress at every whole percent of the records
// read and ShowTagInProgress before each tag of a compound file. Between
// the calls the window's events are handled through the engine's pump hook,
// so that it repaints and its Cancel button can ask the build to stop.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include "app/platform/codepage.h"
#include "engine/index/index.h"

namespace zephol::app {

// What the two drawing routines leave on the screen, painted by a child
// over the whole client area of the dialog (the mouse passes through it).
class CIndexProgressView : public QWidget {
  Q_OBJECT
 public:
  explicit CIndexProgressView(QWidget* dialog);

  // A place drawn over, in dialog units (left, top, right, bottom), and how
  // it follows a resizable dialog's extra room, as the control under it.
  struct Area {
    int du[4];
    unsigned grow;
  };

  // The bar at `percent` (1-100); `writing` with 100 adds the notice under it.
  void ShowPercent(int percent, bool writing);
  // Erases the bar and its text line.
  void ClearPercent();
  // The tag being rebuilt, over the tag name, key and filter fields and the
  // two check marks.
  void ShowTag(const QString& name, const QString& key, const QString& filter, bool unique, bool descending);
  // Lets the fields and check boxes show through again.
  void ClearTag();

  int percent() const { return percent_; }
  // Where the bar is drawn: over the dialog's progress field.
  QRect bar_rect() const;
  bool writing() const { return writing_; }
  bool tag_shown() const { return tag_shown_; }
  const QString& tag_name() const { return tag_name_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Covers the whole dialog, above its controls.
  void Cover();
  // A place in dialog units, where a grown dialog has put it.
  QRect Du(const Area& area) const;
  void PaintBar(QPainter& painter) const;
  void PaintTag(QPainter& painter) const;

  int percent_ = 0;  // 0: no bar
  bool writing_ = false;
  bool tag_shown_ = false;
  QString tag_name_, tag_key_, tag_filter_;
  bool tag_unique_ = false, tag_descending_ = false;
};

// The view of a dialog, made on first use.
CIndexProgressView* ProgressViewOf(QWidget* dialog);

// Draws the bar: percent 1-100, 0 when the work is finished (the bar is
// erased and, with `announce`, "Indexing Completed" is shown).
void ShowIndexProgress(int percent, QWidget* dialog, void* handle, bool announce, bool writing);
// A tag's name, key or filter (null: none): the table's text.
QString TagText(const TableCodepage& codepage, const char* text);

// Draws the tag being rebuilt when `show` is set; its name, key and filter
// are the table's text, in `codepage`.
void ShowTagInProgress(engine::DBTGTAG* tag, bool show, void* handle, QWidget* dialog, const TableCodepage& codepage);

// One build's link to the engine: hand engine_progress() to a create or
// rebuild. Counts the engine's progress calls, keeps the window responsive
// and stops the build once RequestStop was called (or the program is
// closing).
class IndexBuildProgress {
 public:
  // `dialog` may be null (nothing is drawn); `show_tags` draws each tag of
  // a compound rebuild.
  IndexBuildProgress(QWidget* dialog, bool show_tags);
  IndexBuildProgress(const IndexBuildProgress&) = delete;
  IndexBuildProgress& operator=(const IndexBuildProgress&) = delete;

  const engine::DBIPROGRESS* engine_progress() const { return &progress_; }
  QWidget* dialog() const { return dialog_; }

  void RequestStop() { stop_requested_ = true; }
  bool stop_requested() const { return stop_requested_; }
  // Calls of ShowIndexProgress made by the engine.
  long calls() const { return calls_; }
  // Called after each progress call (tests stop a build from here).
  void SetObserver(void (*observer)(IndexBuildProgress*, int percent, void* context), void* context) {
    observer_ = observer;
    observer_context_ = context;
  }
  // The code page of the table's text in the tags shown (Windows-1252 unless said).
  void SetCodepage(const TableCodepage& codepage) { codepage_ = codepage; }

 private:
  static void OnIndex(int percent, void* window, void* handle, int show, int writing);
  static void OnTag(engine::DBTGTAG* tag, void* window, void* handle);
  static int OnStop(void* window, void* handle);
  void Pump();

  engine::DBIPROGRESS progress_{};
  QWidget* dialog_;
  bool show_tags_;
  TableCodepage codepage_;
  bool stop_requested_ = false;
  long calls_ = 0;
  QElapsedTimer since_pump_;
  void (*observer_)(IndexBuildProgress*, int, void*) = nullptr;
  void* observer_context_ = nullptr;
};

}  // namespace zephol::app
