#include "app/shell/main_frame.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>

#include "app/data/field_info.h"
#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/dialogs/add_ed_box.h"
#include "app/dialogs/brow_box.h"
#include "app/dialogs/brow_dlg.h"
#include "app/dialogs/close_box.h"
#include "app/dialogs/index_dialog.h"
#include "app/dialogs/pack_box.h"
#include "app/dialogs/pg_export_dialog.h"
#include "app/dialogs/structure_dialog.h"
#include "app/dialogs/use_box.h"
#include "app/dialogs/zap_box.h"
#include "app/platform/engine_hooks.h"
#include "app/platform/painting.h"
#include "app/data/choose_file.h"
#include "app/platform/prompts.h"
#include "app/platform/resources.h"
#include "app/platform/settings.h"
#include "app/query/query_dialog.h"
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
    case ID_FILE_NEW:
    case ID_FILE_OPEN:
    case ID_FILE_SELECT:
    case ID_FILE_CLOSE:
    case ID_FILE_INDEX:
    case ID_FILE_EXIT:
    case ID_OPTIONS_MODIFY:
    case ID_OPTIONS_BROWSE:
    case ID_OPTIONS_QUERY:
    case ID_OPTIONS_PACK:
    case ID_OPTIONS_ZAP:
    case ID_OPTIONS_APPEND:
    case ID_OPTIONS_EDIT:
    case ID_HELP_ABOUT:
    case ID_HELP_INDEX:
      return true;
    default:
      return false;
  }
}

namespace {

const QString kSelected = QStringLiteral("Selected:  ");
const QString kCountLabel = QStringLiteral("            Record Count: ");

// The faces of the toolbar's buttons, in the order of kToolbarCommands.
constexpr const char* kToolbarFaces[] = {"Create", "Open",   "Select", "Close", "Index", "Modify\nStructure",
                                         "Browse", "Append", "Edit",   "Query", "Pack",  "Zap"};
static_assert(std::size(kToolbarFaces) == kToolbarCommands.size());

// The shortest distance between the panel's frame and the window's edges.
constexpr int kMargin = 20;

// True when another process holds a lock on the file open on `handle`: a
// share lock (every program of ours holds its tables shared while they are
// open) or a byte-range lock. The kernel's lock table is only read, so
// nothing changes for the other program.
bool HeldByAnotherProcess(int handle) {
  struct stat file {};
  if (handle < 0 || ::fstat(handle, &file) != 0) return false;
  QFile locks(QStringLiteral("/proc/locks"));
  if (!locks.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  // "1: FLOCK  ADVISORY  READ 1234 fe:00:10961152 0 EOF": kind, pid, and
  // the device (hexadecimal major:minor) with the inode.
  const QByteArray ours = QByteArray::number(major(file.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(minor(file.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(static_cast<qulonglong>(file.st_ino));
  const QByteArray me = QByteArray::number(static_cast<qlonglong>(::getpid()));
  for (QByteArray line = locks.readLine(); !line.isEmpty(); line = locks.readLine()) {
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() < 6 || parts[1] == "->") continue;  // a waiting request
    const QByteArray& kind = parts[1];
    if (kind != "FLOCK" && kind != "POSIX") continue;  // OFD locks name no process
    if (parts[5] == ours && parts[4] != me) return true;
  }
  return false;
}

QString IndexNames(const std::vector<CWorkAreaIndex>& indexes) {
  QStringList names;
  for (const CWorkAreaIndex& entry : indexes) {
    QString name = QFileInfo(entry.file.path).fileName();
    if (!entry.is_clipper() && !entry.tag_name.isEmpty())
      name += QStringLiteral(" (%1)").arg(QString::fromLatin1(entry.tag_name));
    names << name;
  }
  return names.join(QStringLiteral(", "));
}

}  // namespace

QString StatusText(const CWorkAreaList& list) {
  if (!list.HasCurrent()) return kSelected + QStringLiteral("NONE");
  return kSelected + list.path + kCountLabel + QString::number(list.record_count);
}

QString StatusLine(const CWorkAreaList& list, const QFontMetrics& metrics, int width, const QString& note) {
  if (!list.HasCurrent()) return StatusText(list);
  const QString count =
      kCountLabel + QString::number(list.record_count) + (note.isEmpty() ? QString() : QStringLiteral("    (%1)").arg(note));
  const int room = width - metrics.horizontalAdvance(kSelected) - metrics.horizontalAdvance(count);
  return kSelected + metrics.elidedText(list.path, Qt::ElideMiddle, std::max(0, room)) + count;
}

QStringList WorkAreaLines(const CWorkAreaList& list) {
  QStringList lines;
  for (const auto& area : list.areas()) {
    const bool current = area.get() == list.current_position;
    // The current work area's values live in the mirror.
    const QString path = current ? list.path : area->path;
    const int32_t count = current ? list.record_count : area->record_count;
    const std::vector<CWorkAreaIndex>& indexes = current && list.indexes ? *list.indexes : area->indexes;
    QString line = (current ? QStringLiteral("> ") : QStringLiteral("   ")) + path;
    const QString names = IndexNames(indexes);
    line += names.isEmpty() ? QStringLiteral("    no index") : QStringLiteral("    index: ") + names;
    line += QStringLiteral("    %1 record%2").arg(count).arg(count == 1 ? "" : "s");
    lines << line;
  }
  return lines;
}

QString SharingNote(const CWorkAreaList& list) {
  if (!list.HasCurrent()) return {};
  // A header read with a tolerance is said before anything else.
  const QString warning = QString::fromStdString(
      engine::dbDrecord_length_warning(list.layout.head.record_length, list.layout.record_length));
  const QString sharing = !list.read_only.isEmpty()       ? QStringLiteral("read only: ") + list.read_only
                          : HeldByAnotherProcess(list.handle) ? QStringLiteral("in use by another program")
                                                              : QString();
  if (warning.isEmpty() || !list.layout.valid) return sharing;
  return sharing.isEmpty() ? warning : warning + QStringLiteral("; ") + sharing;
}

QString FrameTitle(const CWorkAreaList& list) {
  return list.HasCurrent() ? list.file_title + QStringLiteral(" - Zephol") : QStringLiteral("Zephol");
}

// ---- The work panel ------------------------------------------------------

WorkPanel::WorkPanel(CWorkAreaList* list, QWidget* parent) : QWidget(parent), list_(list) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
}

QRect WorkPanel::StatusStripRect() const {
  QRect client = rect();
  client.setTop(client.bottom() + 1 - (fontMetrics().height() + 20));
  return client;
}

QString WorkPanel::ShownStatus() const {
  return StatusLine(*list_, fontMetrics(), width() - 2 * kMargin - 12, note_);
}

void WorkPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int left = 0, top = 0, right = width(), bottom = height();
  const QColor dark = palette().color(QPalette::Mid);
  const QColor light = palette().color(QPalette::Light);
  const int strip_height = fontMetrics().height() + 6;

  // The status strip, sunken: dark top and left, light bottom and right.
  const int sl = left + kMargin, sb = bottom - 8, st = sb - strip_height, sr = right - kMargin + 1;
  // The work panel, etched, above it.
  const int panel_bottom = st - 5;
  FrameRect(painter, left + kMargin, top + kMargin, right - kMargin, panel_bottom, dark);
  FrameRect(painter, left + kMargin + 1, top + kMargin + 1, right - kMargin + 1, panel_bottom + 1, light);
  FrameRect(painter, sl, st, sr, sb, dark);
  LineTo(painter, sl + 1, sb - 1, sr - 1, sb - 1, light);
  LineTo(painter, sr - 1, sb - 1, sr - 1, st - 1, light);

  painter.setPen(palette().color(QPalette::WindowText));
  painter.setBackgroundMode(Qt::TransparentMode);
  const QFontMetrics metrics = fontMetrics();
  painter.drawText(sl + 6, st + 3 + metrics.ascent(), ShownStatus());

  // The open work areas, so that the panel is never blank while tables are open.
  const QStringList lines = WorkAreaLines(*list_);
  const int text_left = left + kMargin + 10, text_right = right - kMargin - 10;
  int y = top + kMargin + 10;
  if (!lines.isEmpty()) {
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(text_left, y + metrics.ascent(), QStringLiteral("Open tables"));
    painter.setFont(font());
    y += metrics.lineSpacing() + 4;
  }
  for (const QString& line : lines) {
    if (y + metrics.height() > panel_bottom - 4) break;
    painter.drawText(text_left, y + metrics.ascent(), metrics.elidedText(line, Qt::ElideMiddle, text_right - text_left));
    y += metrics.lineSpacing();
  }
}

// ---- The main frame --------------------------------------------------------

CMainFrame::CMainFrame(CWorkAreaList* list) : list_(list) {
  InitResources();
  setWindowTitle(FrameTitle(*list_));
  setWindowIcon(ProgramIcon());
  // No work area is current when the program starts.
  list_->ClearSelection();
  CreateMenu();
  CreateToolbar();
  CreateAccelerators();
  panel_ = new WorkPanel(list_, this);
  setCentralWidget(panel_);
  // A double-click in Browse edits that row in the add/edit form.
  SetBrowseEditForm(EditFromBrowse);
  PlaceWindow();
}

void CMainFrame::PlaceWindow() {
  if (RestoreWindowGeometry(this, QStringLiteral("MainFrame"))) return;
  // At first: two thirds of the screen, in its middle.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const QSize size(std::max(640, area.width() * 2 / 3), std::max(480, area.height() * 2 / 3));
  resize(size.boundedTo(area.size()));
  move(area.center() - QPoint(width() / 2, height() / 2));
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  SaveWindowGeometry(this, QStringLiteral("MainFrame"));
  QMainWindow::closeEvent(event);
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
  AddCommand(file, QStringLiteral("&Open"), ID_FILE_OPEN)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  AddCommand(file, QStringLiteral("&Select"), ID_FILE_SELECT);
  AddCommand(file, QStringLiteral("&Close"), ID_FILE_CLOSE);
  AddCommand(file, QStringLiteral("&Index"), ID_FILE_INDEX);
  file->addSeparator();
  QAction* exit = AddCommand(file, QStringLiteral("E&xit"), ID_FILE_EXIT);
  exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  exit->setMenuRole(QAction::QuitRole);

  QMenu* options = bar->addMenu(QStringLiteral("&Options"));
  AddCommand(options, QStringLiteral("&Modify Structure"), ID_OPTIONS_MODIFY);
  AddCommand(options, QStringLiteral("&Browse"), ID_OPTIONS_BROWSE);
  AddCommand(options, QStringLiteral("&Append"), ID_OPTIONS_APPEND);
  AddCommand(options, QStringLiteral("&Edit"), ID_OPTIONS_EDIT);
  AddCommand(options, QStringLiteral("&Query"), ID_OPTIONS_QUERY);
  AddCommand(options, QStringLiteral("&Pack"), ID_OPTIONS_PACK);
  AddCommand(options, QStringLiteral("&Zap"), ID_OPTIONS_ZAP);
  options->addAction(QStringLiteral("E&xport to PostgreSQL..."), this, [this] { CPgExportDialog(list_, this).DoModal(); });

  // Help sits at the right end of the menu bar.
  auto* right = new QMenuBar(bar);
  QMenu* help = right->addMenu(QStringLiteral("&Help"));
  AddCommand(help, QStringLiteral("&Using Zephol\tF1"), ID_HELP_INDEX);
  help->addSeparator();
  AddCommand(help, QStringLiteral("&About Zephol"), ID_HELP_ABOUT);
  bar->setCornerWidget(right, Qt::TopRightCorner);
}

void CMainFrame::CreateToolbar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  // The faces are their labels, drawn at run time in the palette's colours,
  // so they are sharp at any scale and follow the desktop's theme.
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  addToolBar(Qt::TopToolBarArea, toolbar_);

  for (size_t i = 0; i < kToolbarCommands.size(); ++i) {
    const int id = kToolbarCommands[i];
    auto* action = new QAction(QString::fromLatin1(kToolbarFaces[i]), toolbar_);
    action->setToolTip(actions_[id]->text().remove('&').section('\t', 0, 0));
    action->setData(id);
    action->setEnabled(IsCommandAvailable(id));
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    toolbar_->addAction(action);
    if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(action))) {
      button->setObjectName(QStringLiteral("button%1").arg(id));
      button->setAutoRaise(false);
      button->setMinimumSize(47, 29);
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
  if (!IsCommandAvailable(id) || !WritingAllowed(id)) return;
  switch (id) {
    case ID_FILE_OPEN: OnFileOpen(); break;
    case ID_FILE_SELECT: OnFileSelect(); break;
    case ID_FILE_CLOSE: OnFileClose(); break;
    case ID_FILE_INDEX: OnFileIndex(); break;
    case ID_FILE_EXIT: OnFileExit(); break;
    case ID_OPTIONS_BROWSE: OnOptionsBrowse(); break;
    case ID_OPTIONS_QUERY: OnOptionsQuery(); break;
    case ID_FILE_NEW: OnStructure(true); break;
    case ID_OPTIONS_MODIFY: OnStructure(false); break;
    case ID_OPTIONS_PACK: OnOptionsPack(); break;
    case ID_OPTIONS_ZAP: OnOptionsZap(); break;
    case ID_OPTIONS_APPEND: OnOptionsAddEdit(AddEdState::kAppend); break;
    case ID_OPTIONS_EDIT: OnOptionsAddEdit(AddEdState::kEdit); break;
    case ID_HELP_ABOUT: OnHelpAbout(); break;
    case ID_HELP_INDEX: OnHelpIndex(); break;
    default: break;  // the arrows, End and Home belong to the dialogs
  }
}

bool CMainFrame::WritingAllowed(int id) const {
  // Only Append writes among the commands built so far.
  return id != ID_OPTIONS_APPEND || !list_->HasCurrent() || list_->read_only.isEmpty();
}

void CMainFrame::InvalidateStatus() { RefreshState(); }

void CMainFrame::RefreshState() {
  setWindowTitle(FrameTitle(*list_));
  panel_->SetNote(SharingNote(*list_));
  // The work panel lists the work areas, so all of it may change.
  panel_->update();
  // A table that may only be read takes no appends.
  const bool append = WritingAllowed(ID_OPTIONS_APPEND);
  if (QAction* action = CommandAction(ID_OPTIONS_APPEND)) action->setEnabled(append);
  for (QAction* action : toolbar_->actions()) {
    if (action->data().toInt() == ID_OPTIONS_APPEND) action->setEnabled(append);
  }
}

void CMainFrame::OpenFiles(const QStringList& paths) {
  for (const QString& path : paths) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("ntx") || suffix == QLatin1String("cdx")) {
      if (!list_->HasCurrent()) {
        UserPrompts().MessageBox(this, QStringLiteral("%1: open a table before its index.").arg(path),
                                 QStringLiteral("File Open Error"), MB_OK | MB_ICONEXCLAMATION);
        continue;
      }
      const bool clipper = suffix == QLatin1String("ntx");
      const QFileInfo info(path);
      const ChosenFile chosen{info.absoluteFilePath(), info.fileName()};
      const ChosenIndex index = OpenIndexForChoice(this, *list_, chosen, clipper);
      if (!index.title.isEmpty()) list_->OpenIndexFile(index.path, index.handle, clipper);
    } else if (IsFileOpen(path, *list_)) {
      UserPrompts().MessageBox(nullptr, QStringLiteral("File is already open!!"),
                               QStringLiteral("Open Error: ") + QFileInfo(path).absoluteFilePath(),
                               MB_OK | MB_SYSTEMMODAL);
    } else {
      OpenTableFile(path, *list_);
    }
  }
  RefreshState();
}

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

void CMainFrame::OnFileIndex() {
  CFieldList fields;
  CIndexDialog dialog(this, list_, &fields);
  dialog.DoModal();
  // The work panel names the indexes the dialog left open.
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

void CMainFrame::OnStructure(bool new_table) {
  CFieldList fields;
  CStructureDialog dialog(this, new_table, &fields, list_);
  dialog.DoModal();
  InvalidateStatus();
}

void CMainFrame::OnOptionsPack() {
  CFieldList fields;
  CPackBox dialog(list_, &fields, this);
  dialog.DoModal();
  InvalidateStatus();
}

void CMainFrame::OnOptionsZap() {
  CFieldList fields;
  CZapBox dialog(list_, &fields, this);
  dialog.DoModal();
  InvalidateStatus();
}

void CMainFrame::OnOptionsAddEdit(int mode) {
  CFieldList fields;
  CAddEdBox dialog(false, &fields, list_, mode, this);
  dialog.DoModal();
  InvalidateStatus();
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
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) update();
  QMainWindow::changeEvent(event);
}

}  // namespace zephol::app
