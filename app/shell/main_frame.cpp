#include "app/shell/main_frame.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>

#include "app/data/field_info.h"
#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/dialogs/brow_dlg.h"
#include "app/dialogs/close_box.h"
#include "app/dialogs/use_box.h"
#include "app/platform/engine_hooks.h"
#include "app/platform/painting.h"
#include "app/platform/resources.h"
#include "app/query/query_dialog.h"
#include "app/platform/prompts.h"
#include "app/shell/about_box.h"
#include "app/shell/commands.h"

namespace zephol::app {

namespace {

// Says "No Databases Are Open" when `none_open`; true then (the command stops).
bool SayNoneOpen(QWidget* parent, bool none_open) {
  if (none_open)
    UserPrompts().MessageBox(parent, QStringLiteral("No Databases Are Open"), QString(), MB_OK | MB_ICONEXCLAMATION);
  return none_open;
}

}  // namespace

bool IsCommandAvailable(int command) {
  switch (command) {
    case ID_FILE_OPEN:
    case ID_FILE_SELECT:
    case ID_FILE_CLOSE:
    case ID_FILE_EXIT:
    case ID_OPTIONS_BROWSE:
    case ID_OPTIONS_QUERY:
    case ID_HELP_ABOUT:
    case ID_HELP_INDEX:
      return true;
    default:
      return false;
  }
}

QString StatusText(const CWorkAreaList& list) {
  if (!list.HasCurrent()) return QStringLiteral("Selected:  NONE");
  return QStringLiteral("Selected:  ") + list.path.toUpper() + QStringLiteral("            Record Count: ") +
         QString::number(list.record_count);
}

// ---- The work panel ------------------------------------------------------

WorkPanel::WorkPanel(CWorkAreaList* list, QWidget* parent) : QWidget(parent), list_(list) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setBrush(QPalette::Window, GetStockBrush(StockBrush::light_gray));
  setPalette(palette);
}

QRect WorkPanel::StatusStripRect() const {
  QRect client = rect();
  client.setTop(client.bottom() + 1 - 30);
  return client;
}

void WorkPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int left = 0, top = 0, right = width(), bottom = height();
  const QBrush gray = GetStockBrush(StockBrush::gray);
  const QBrush white = GetStockBrush(StockBrush::white);

  // The work panel, etched: grey, and white one pixel right and down.
  FrameRect(painter, left + 20, top + 20, right - 20, bottom - 30, gray);
  FrameRect(painter, left + 21, top + 21, right - 19, bottom - 29, white);

  // The status strip, sunken: grey top and left, white bottom and right.
  const int sl = left + 20, st = bottom - 25, sr = right - 19, sb = bottom - 8;
  FrameRect(painter, sl, st, sr, sb, gray);
  LineTo(painter, sl + 1, sb - 1, sr - 1, sb - 1, Qt::white);
  LineTo(painter, sr - 1, sb - 1, sr - 1, st - 1, Qt::white);

  painter.setFont(SwissFont(11, 5));
  painter.setPen(Qt::black);
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.drawText(left + 26, bottom - 23 + painter.fontMetrics().ascent(), StatusText(*list_));
}

// ---- The main frame --------------------------------------------------------

CMainFrame::CMainFrame(CWorkAreaList* list) : list_(list) {
  InitResources();
  setWindowTitle(QStringLiteral("Zephol"));
  setWindowIcon(QIcon(QStringLiteral(":/zephol/zephol.png")));
  // No work area is current when the program starts.
  list_->ClearSelection();
  CreateMenu();
  CreateToolbar();
  CreateAccelerators();
  panel_ = new WorkPanel(list_, this);
  setCentralWidget(panel_);
  resize(640, 480);
}

CMainFrame::~CMainFrame() { NoteMainWindowDestroyed(); }

QAction* CMainFrame::AddCommand(QMenu* menu, const QString& text, int id) {
  QAction* action = menu->addAction(text);
  action->setData(id);
  action->setEnabled(IsCommandAvailable(id));
  connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
  actions_[id] = action;
  return action;
}

void CMainFrame::CreateMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("ZEPHOL"));
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  AddCommand(file, QStringLiteral("&New"), ID_FILE_NEW);
  AddCommand(file, QStringLiteral("&Open"), ID_FILE_OPEN);
  AddCommand(file, QStringLiteral("&Select"), ID_FILE_SELECT);
  AddCommand(file, QStringLiteral("&Close"), ID_FILE_CLOSE);
  AddCommand(file, QStringLiteral("&Index"), ID_FILE_INDEX);
  file->addSeparator();
  AddCommand(file, QStringLiteral("E&xit"), ID_FILE_EXIT);

  QMenu* options = bar->addMenu(QStringLiteral("&Options"));
  AddCommand(options, QStringLiteral("&Modify Structure"), ID_OPTIONS_MODIFY);
  AddCommand(options, QStringLiteral("&Browse"), ID_OPTIONS_BROWSE);
  AddCommand(options, QStringLiteral("&Append"), ID_OPTIONS_APPEND);
  AddCommand(options, QStringLiteral("&Edit"), ID_OPTIONS_EDIT);
  AddCommand(options, QStringLiteral("&Query"), ID_OPTIONS_QUERY);
  AddCommand(options, QStringLiteral("&Pack"), ID_OPTIONS_PACK);
  AddCommand(options, QStringLiteral("&Zap"), ID_OPTIONS_ZAP);

  // Help sits at the right end of the menu bar.
  auto* right = new QMenuBar(bar);
  QMenu* help = right->addMenu(QStringLiteral("&Help"));
  AddCommand(help, QStringLiteral("Using Zephol\tF1"), ID_HELP_INDEX);
  help->addSeparator();
  AddCommand(help, QStringLiteral("About Zephol"), ID_HELP_ABOUT);
  bar->setCornerWidget(right, Qt::TopRightCorner);
}

void CMainFrame::CreateToolbar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setIconSize(QSize(40, 20));
  toolbar_->setStyleSheet(QStringLiteral("QToolBar { border-bottom: 1px solid gray; }"));
  addToolBar(Qt::TopToolBarArea, toolbar_);

  const QPixmap faces(QStringLiteral(":/zephol/toolbar.png"));
  if (faces.isNull()) return;  // the window works from the menu alone
  for (size_t i = 0; i < kToolbarCommands.size(); ++i) {
    const int id = kToolbarCommands[i];
    auto* action = new QAction(QIcon(faces.copy(static_cast<int>(i) * 40, 0, 40, 20)),
                               actions_[id]->text().remove('&'), toolbar_);
    action->setData(id);
    action->setEnabled(IsCommandAvailable(id));
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    toolbar_->addAction(action);
    if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(action))) {
      button->setFixedSize(47, 29);
      button->setObjectName(QStringLiteral("button%1").arg(id));
    }
  }
}

void CMainFrame::CreateAccelerators() {
  for (const Accelerator& accelerator : kAccelerators) {
    auto* shortcut = new QShortcut(QKeySequence(accelerator.key), this);
    const int id = accelerator.command;
    connect(shortcut, &QShortcut::activated, this, [this, id] { OnCommand(id); });
  }
}

QAction* CMainFrame::CommandAction(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void CMainFrame::OnCommand(int id) {
  if (!IsCommandAvailable(id)) return;
  switch (id) {
    case ID_FILE_OPEN: OnFileOpen(); break;
    case ID_FILE_SELECT: OnFileSelect(); break;
    case ID_FILE_CLOSE: OnFileClose(); break;
    case ID_FILE_EXIT: OnFileExit(); break;
    case ID_OPTIONS_BROWSE: OnOptionsBrowse(); break;
    case ID_OPTIONS_QUERY: OnOptionsQuery(); break;
    case ID_HELP_ABOUT: OnHelpAbout(); break;
    case ID_HELP_INDEX: OnHelpIndex(); break;
    default: break;  // the arrows, End and Home belong to the dialogs
  }
}

void CMainFrame::InvalidateStatus() { panel_->update(panel_->StatusStripRect()); }

void CMainFrame::OnFileOpen() {
  CFieldList fields;
  OpenDatabase(this, true, *list_, fields);
  InvalidateStatus();
}

void CMainFrame::OnFileSelect() {
  if (SayNoneOpen(this, list_->IsEmpty())) return;
  CUseBox dialog(this, list_);
  dialog.DoModal();
  InvalidateStatus();
}

void CMainFrame::OnFileClose() {
  if (SayNoneOpen(this, list_->file_title.isEmpty())) return;
  CCloseBox dialog(this, list_);
  dialog.DoModal();
  InvalidateStatus();
}

void CMainFrame::OnOptionsBrowse() {
  CFieldList fields;
  CBrowDlg dialog(this, list_, &fields, 0);
  dialog.DoModal();
  InvalidateStatus();
}

void CMainFrame::OnOptionsQuery() {
  CFieldList fields;
  CQueryValueList values;
  CQueryDialog dialog(this, list_, &fields, &values);
  dialog.DoModal();
  update();
}

void CMainFrame::OnHelpAbout() {
  CAboutBox dialog(this);
  dialog.DoModal();
}

void CMainFrame::OnFileExit() {
  // No confirmation: open files are released when the program ends.
  close();
}

void CMainFrame::OnHelpIndex() { UserPrompts().ShowHelp(this); }

void CMainFrame::changeEvent(QEvent* event) {
  // A change of the system colours repaints everything.
  if (event->type() == QEvent::PaletteChange) update();
  QMainWindow::changeEvent(event);
}

}  // namespace zephol::app
