#include "app/dialogs/add_ed_box.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cstring>

#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/dialogs/mem_edit_box.h"
#include "app/dialogs/seek_box.h"
#include "app/dialogs/write_report.h"
#include "app/platform/codepage.h"
#include "app/platform/controls.h"
#include "app/platform/painting.h"
#include "app/platform/prompts.h"

namespace zephol::app {
namespace {

constexpr int kEditorHeight = 16;   // pixels, one list box line
constexpr int kVisibleCells = 29;   // characters an editor shows at most at the template size
const char kAddedHelp[] = "ADDED Help";

// Whether the key changes the text (and so needs the record held first).
bool ChangesText(QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) return true;
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Space: return true;
    default: return !event->text().isEmpty() && event->text()[0] >= QLatin1Char(' ');
  }
}

}  // namespace

// ---- CFieldNameList -----------------------------------------------------------

CFieldNameList::CFieldNameList(QWidget* parent) : QListWidget(parent) {
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void CFieldNameList::mousePressEvent(QMouseEvent*) { clearSelection(); }
void CFieldNameList::mouseDoubleClickEvent(QMouseEvent*) { clearSelection(); }

// ---- CFieldEdit -----------------------------------------------------------------

CFieldEdit::CFieldEdit(CAddEdBox* form, int field, const FieldEditState& state, int char_width)
    : QLineEdit(form), form_(form), field_(field), state_(state), char_width_(char_width),
      native_(state.type() == 'C' && !form->codepage().single_byte()) {
  SetControlId(this, CAddEdBox::IDC_FIRST_EDITOR + (field - form->state().first_field()));
  setFrame(false);
  setFont(FixedFont(kEditorHeight - 3, char_width));
  QPalette colours = palette();
  colours.setColor(QPalette::Base, Qt::white);
  setPalette(colours);
  setMaxLength(std::max(1, state_.cells()));
  // Numbers stand right-aligned, as they are stored; the table fills an
  // autoincrement field.
  const CFieldInfo& info = form->state().fields()[static_cast<size_t>(field)];
  if (state_.type() == 'N' || (info.binary && info.binary != 'T' && info.binary != '@')) setAlignment(Qt::AlignRight);
  ShowNull(info);
  // Every change goes through the field's rules (pasting too, by keyboard).
  setContextMenuPolicy(Qt::NoContextMenu);
  setAcceptDrops(false);
  Show();
}

void CFieldEdit::ShowNull(const CFieldInfo& info) {
  // A NULL value shows as the browse shows it until Ctrl+0 gives the field
  // its blank.
  if (info.null) state_ = FieldEditState('C', static_cast<int>(std::strlen(kNullDisplay)), 0, QByteArray(kNullDisplay));
  fixed_ = info.autoinc || info.null_flags || info.null;
  setReadOnly(fixed_);
}

void CFieldEdit::ToggleNull() {
  if (!form_->HoldForEdit()) return;
  const CFieldInfo& info = form_->state().fields()[static_cast<size_t>(field_)];
  if (!form_->state().SetNull(field_, !info.null)) return;
  state_ = FieldEditState(info.edit_type(), info.width_value(), info.decimals_value(), info.value);
  ShowNull(info);
  committed_ = true;  // the value is in the form's state already
  state_.SelectAll();
  Show();
}

void CFieldEdit::Show() {
  if (native_) {
    // Without its padding: typing after the text then adds to it.
    QString text = form_->codepage().Text(state_.text());
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    return setText(text);
  }
  setText(form_->codepage().Text(state_.text()));
  if (state_.has_selection()) setSelection(state_.anchor(), state_.caret() - state_.anchor());
  else setCursorPosition(state_.caret());
}

void CFieldEdit::Commit() {
  if (committed_) return;
  committed_ = true;
  if (fixed_) return;  // nothing was typed: its value is the form's already
  if (!state_.modified() && !native_) return;
  QByteArray value;
  QString message;
  if (native_) {
    const int width = state_.cells();
    value = form_->codepage().FieldBytes(text(), width, &message);
    if (message.isEmpty()) form_->state().SetValue(field_, value + QByteArray(width - value.size(), ' '));
    else form_->state().SetInvalid(field_, message);
    return;
  }
  if (state_.Finish(&value, &message) == FieldEditState::Check::ok) {
    form_->state().SetValue(field_, value);
    if (state_.type() == 'N' || form_->state().fields()[static_cast<size_t>(field_)].binary) {
      // The editor shows the value as it will be stored.
      const int decimals = form_->state().fields()[static_cast<size_t>(field_)].decimals_value();
      state_ = FieldEditState(state_.type(), static_cast<int>(value.size()), decimals, value);
      Show();
    }
  } else {
    form_->state().SetInvalid(field_, message);
  }
}

void CFieldEdit::Refuse(const QString& why) {
  // As "Invalid Date" always was: caption ERROR, OK.
  UserPrompts().MessageBox(this, why, QStringLiteral("ERROR"), MB_OK);
  setFocus(Qt::PopupFocusReason);
}

void CFieldEdit::SelectAll() {
  if (native_) return selectAll();
  state_.SelectAll();
  Show();
}

void CFieldEdit::keyPressEvent(QKeyEvent* event) {
  // Ctrl+0 makes a nullable field NULL, or gives it its blank value.
  if (event->key() == Qt::Key_0 && event->modifiers() == Qt::ControlModifier) {
    ToggleNull();
    return;
  }
  if (state_.type() == 'M' || fixed_) {
    // Enter opens the memo, as a double-click does; typing is ignored.
    if (!fixed_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) form_->EditMemo(field_);
    else if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) event->ignore();
    return;
  }
  if (ChangesText(event) && !form_->HoldForEdit()) return;
  if (native_) return NativeKey(event);
  const bool insert = form_->insert_mode();
  const bool select = event->modifiers() & Qt::ShiftModifier;
  auto typed = [&](FieldEditState::Typed result) {
    form_->state().MarkChanged();
    if (result == FieldEditState::Typed::refused) Refuse(state_.refusal());
    return result;
  };
  if (event->matches(QKeySequence::SelectAll)) {
    state_.SelectAll();
  } else if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
    if (state_.has_selection()) QGuiApplication::clipboard()->setText(form_->codepage().Text(state_.Selected()));
    if (event->matches(QKeySequence::Cut) && state_.Cut()) form_->state().MarkChanged();
  } else if (event->matches(QKeySequence::Paste)) {
    QString why;
    const QByteArray text = form_->codepage().Bytes(QGuiApplication::clipboard()->text(), &why);
    if (!why.isEmpty()) Refuse(why);
    else typed(state_.Paste(text, insert));
  } else {
    switch (event->key()) {
      case Qt::Key_Insert: form_->ToggleInsert(); return;
      case Qt::Key_Left: state_.Left(select); break;
      case Qt::Key_Right: state_.Right(select); break;
      case Qt::Key_Home: state_.Home(select); break;
      case Qt::Key_End: state_.End(select); break;
      case Qt::Key_Delete: state_.Delete(); form_->state().MarkChanged(); break;
      case Qt::Key_Backspace: state_.Backspace(); form_->state().MarkChanged(); break;
      case Qt::Key_Space: typed(state_.Space(insert)); break;
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Escape:
        event->ignore();
        return;
      default: {
        if (event->text().isEmpty() || event->text()[0] < QLatin1Char(' ')) {
          event->ignore();
          return;
        }
        QString why;
        const QByteArray bytes = form_->codepage().Bytes(event->text(), &why);
        if (!why.isEmpty()) {
          Refuse(why);
          break;
        }
        if (bytes.size() != 1) {
          typed(state_.Paste(bytes, insert));
          break;
        }
        if (typed(state_.Char(bytes[0], insert)) == FieldEditState::Typed::date_complete) {
          QByteArray value;
          QString message;
          if (state_.Finish(&value, &message) != FieldEditState::Check::ok) Refuse(message);
        }
        break;
      }
    }
  }
  committed_ = false;
  Show();
}

void CFieldEdit::NativeKey(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Insert: form_->ToggleInsert(); return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->ignore(); return;
    default: break;
  }
  const QString before = text();
  const int caret = cursorPosition();
  QLineEdit::keyPressEvent(event);
  if (text() == before) return;
  form_->state().MarkChanged();
  QString why;
  form_->codepage().FieldBytes(text(), state_.cells(), &why);
  if (why.isEmpty()) {
    committed_ = false;
    return;
  }
  // Nothing of the key stays: the field could not hold it.
  setText(before);
  setCursorPosition(caret);
  Refuse(why);
}

void CFieldEdit::SyncSelection() {
  if (native_) return;
  const int caret = cursorPosition();
  if (!hasSelectedText()) {
    state_.Click(caret);
  } else {
    const int start = selectionStart();
    const int end = start + static_cast<int>(selectedText().size());
    state_.Select(caret == start ? end : start, caret);
  }
  Show();
}

void CFieldEdit::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  SyncSelection();
}

void CFieldEdit::mouseMoveEvent(QMouseEvent* event) {
  QLineEdit::mouseMoveEvent(event);
  if (event->buttons() & Qt::LeftButton) SyncSelection();
}

void CFieldEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  if (state_.type() == 'M') {
    form_->EditMemo(field_);
    setFocus();
    return;
  }
  if (native_) return QLineEdit::mouseDoubleClickEvent(event);
  // A double-click selects the whole value.
  state_.SelectAll();
  Show();
}

void CFieldEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Entered by the keyboard (or the form), the whole value is selected, so
  // that typing replaces it; a click places the caret itself, and coming
  // back to the window or from a message keeps caret and selection.
  switch (event->reason()) {
    case Qt::MouseFocusReason:
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason: break;
    default: SelectAll();
  }
}

void CFieldEdit::focusOutEvent(QFocusEvent* event) {
  // A message or another window taking the focus leaves the user in the
  // field; moving to another control hands the value over.
  if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) Commit();
  QLineEdit::focusOutEvent(event);
}

// ---- CAddEdBox --------------------------------------------------------------------

CAddEdBox::CAddEdBox(bool from_browse, CFieldList* fields, CWorkAreaList* list, int mode, QWidget* parent)
    : CDialog(parent), list_(list), fields_(fields), state_(*list, *fields, mode, from_browse),
      from_browse_(from_browse) {
  setObjectName(QStringLiteral("AddEdBox"));
  setWindowTitle(QStringLiteral("Add/Edit"));
  // Resizable: the buttons keep to the right and the bottom, wide fields grow.
  SetResizableClientSizeDu(285, 161);
  char_width_ = std::max(1, QFontMetrics(FixedFont(kEditorHeight - 3, 8)).horizontalAdvance(QLatin1Char('0')));

  auto button = [this](const char* text, int id, int x, int y, int w, int h, unsigned grow, bool enabled = true) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    SetControlId(b, id);
    Place(b, x, y, w, h, grow);
    b->setEnabled(enabled);
    b->setAutoDefault(false);
    return b;
  };
  page_up_ = button("Page Up", IDC_PAGE_UP, 231, 6, 43, 30, kMoveX);
  page_up_off_ = button("Page Up", IDC_PAGE_UP_OFF, 231, 6, 43, 30, kMoveX, false);
  page_down_ = button("Page Down", IDC_PAGE_DOWN, 231, 36, 43, 31, kMoveX);
  page_down_off_ = button("Page Down", IDC_PAGE_DOWN_OFF, 231, 36, 43, 31, kMoveX, false);
  save_ = button("Save", IDC_SAVE, 231, 67, 43, 30, kMoveX);
  QPushButton* cancel = button("Cancel", IDC_CANCEL, 231, 97, 43, 32, kMoveX);
  QPushButton* previous = button("Previous", IDC_PREVIOUS, 52, 145, 50, 11, kMoveY);
  QPushButton* next = button("Next", IDC_NEXT, 3, 145, 50, 11, kMoveY);
  QPushButton* seek = button("Seek", IDC_SEEK, 101, 145, 50, 11, kMoveY);
  delete_recall_ = button("Delete/Recall", IDC_DELETE_RECALL, 150, 145, 50, 11, kMoveY);
  auto label = [this](const char* text, int x, int y, int w, int h, unsigned grow = kGrowNone) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    Place(l, x, y, w, h, grow);
    return l;
  };
  label("Field Name", 25, 3, 48, 8);
  label("Data ", 97, 3, 17, 8);
  label("Record", 152, 3, 28, 8);

  names_ = new CFieldNameList(this);
  SetControlId(names_, IDC_NAMES);
  Place(names_, 15, 19, 70, 126);
  ins_ = label("Ins", 267, 135, 12, 9, kMoveX | kMoveY);
  SetControlId(ins_, IDC_INS);
  ins_->hide();
  deleted_ = label("DELETED", 243, 144, 39, 8, kMoveX | kMoveY);
  SetControlId(deleted_, IDC_DELETED);
  deleted_->hide();

  connect(page_up_, &QPushButton::clicked, this, &CAddEdBox::OnPageUp);
  connect(page_down_, &QPushButton::clicked, this, &CAddEdBox::OnPageDown);
  connect(next, &QPushButton::clicked, this, &CAddEdBox::OnNext);
  connect(previous, &QPushButton::clicked, this, &CAddEdBox::OnPrevious);
  connect(seek, &QPushButton::clicked, this, &CAddEdBox::OnSeek);
  connect(delete_recall_, &QPushButton::clicked, this, &CAddEdBox::OnDeleteRecall);
  connect(save_, &QPushButton::clicked, this, &CAddEdBox::OnSave);
  connect(cancel, &QPushButton::clicked, this, &CAddEdBox::OnCancel);
}

void CAddEdBox::OnInitDialog() {
  if (fields_->empty()) OpenDatabase(this, false, *list_, *fields_);
  if (!state_.Start()) {
    EndDialog(1);
    return;
  }
  if (state_.read_only()) {
    // Reading, moving and seeking work; nothing may be written.
    save_->setEnabled(false);
    delete_recall_->setEnabled(false);
    if (state_.is_new()) {
      UserPrompts().MessageBox(this, WriteStatusText(WriteStatus::read_only) + QStringLiteral(": ") + list_->read_only,
                               QString(), MB_OK | MB_ICONEXCLAMATION);
      EndDialog(1);
      return;
    }
  }
  ShowRecord();
}

void CAddEdBox::ShowRecord() {
  if (!state_.load_error().isEmpty()) {
    UserPrompts().MessageBox(this, state_.load_error(), QString(), MB_OK | MB_ICONEXCLAMATION);
  }
  deleted_->setVisible(state_.deleted());
  BuildPage();
  update();
}

const TableCodepage& CAddEdBox::codepage() const { return state_.codepage(); }

void CAddEdBox::BuildPage() {
  for (CFieldEdit* editor : editors_) {
    // What an old editor still holds belongs to the record it showed.
    editor->Discard();
    editor->blockSignals(true);
    editor->setObjectName(QString());  // its id belongs to the new page's editor
    editor->hide();
    editor->deleteLater();
  }
  editors_.clear();
  names_->clear();
  const CFieldList& fields = state_.fields();
  const int first = state_.first_field();
  const QRect area = names_->geometry();
  for (int i = 0; i < state_.page_field_count(); ++i) {
    const CFieldInfo& f = fields[static_cast<size_t>(first + i)];
    auto* item = new QListWidgetItem(codepage().Text(f.name), names_);
    item->setSizeHint(QSize(area.width(), kEditorHeight));
    // A value decoded from a binary form the form does not edit (_NullFlags
    // in hexadecimal) may be wider than its field's bytes: shown whole.
    const int width = f.type() == 'C' && !f.binary ? std::max(f.width_value(), static_cast<int>(f.value.size()))
                                                   : f.width_value();
    FieldEditState edit(f.edit_type(), width, f.decimals_value(), f.value);
    auto* editor = new CFieldEdit(this, first + i, edit, char_width_);
    editor->show();
    editors_.push_back(editor);
  }
  LayoutEditors();
  page_down_->setVisible(state_.more_pages());
  page_down_off_->setVisible(!state_.more_pages());
  page_up_->setVisible(!state_.first_page());
  page_up_off_->setVisible(state_.first_page());
  if (!editors_.empty()) {
    editors_.front()->setFocus();
    editors_.front()->SelectAll();
  }
}

void CAddEdBox::LayoutEditors() {
  if (!page_up_ || !names_) return;  // still being built
  const int x = DuToPixelsX(89, units());
  // At the template size an editor shows at most kVisibleCells characters;
  // a wider form gives wide fields the room up to the buttons.
  const int room = (page_up_->x() - DuToPixelsX(4, units()) - x) / char_width_ - 1;
  const int visible = std::max(kVisibleCells, room);
  const int top = names_->y();
  for (size_t i = 0; i < editors_.size(); ++i) {
    const int cells = std::min(editors_[i]->state().cells(), visible);
    editors_[i]->setGeometry(x, top + static_cast<int>(i) * kEditorHeight, (cells + 1) * char_width_, kEditorHeight);
  }
}

void CAddEdBox::resizeEvent(QResizeEvent* event) {
  CDialog::resizeEvent(event);
  LayoutEditors();
}

void CAddEdBox::paintEvent(QPaintEvent* event) {
  CDialog::paintEvent(event);
  QPainter painter(this);
  painter.setFont(SwissFont(11, 5));
  painter.setPen(GetSystemColors(this).window_text);
  painter.setBackgroundMode(Qt::TransparentMode);
  const QString counter = QStringLiteral("%1/%2").arg(state_.current_record()).arg(state_.record_count());
  painter.drawText(DuToPixelsX(193, units()), DuToPixelsY(3, units()) + painter.fontMetrics().ascent(), counter);
}

void CAddEdBox::ToggleInsert() {
  insert_mode_ = !insert_mode_;
  ins_->setVisible(insert_mode_);
}

void CAddEdBox::CommitEditors() {
  for (CFieldEdit* editor : editors_) editor->Commit();
}

bool CAddEdBox::HoldForEdit() {
  if (!state_.edit_needs_hold()) return true;
  WriteResult held = state_.Hold(false);
  if (held.ok()) return true;
  if (held.status != WriteStatus::record_in_use) {
    ReportWrite(this, held);
    return false;
  }
  const QString holder = RecordHolder(*list_, state_.current_record());
  const QString text =
      QStringLiteral("Record %1 is in use by %2.\n\nYes waits for it. No edits it anyway: Save then checks that "
                     "nobody changed it meanwhile. Cancel leaves it as it is.")
          .arg(state_.current_record())
          .arg(holder.isEmpty() ? QStringLiteral("another program") : holder);
  const int answer = UserPrompts().MessageBox(this, text, QStringLiteral("Record In Use"), MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDCANCEL) return false;
  if (answer == IDYES) {
    held = state_.Hold(true);
    if (held.ok()) return true;
    ReportWrite(this, held);
    return false;
  }
  state_.DeclineHold();
  return true;
}

bool CAddEdBox::SaveRecord() {
  WriteResult result = state_.Save();
  if (result.status == WriteStatus::changed_on_disk) {
    const QString text =
        QStringLiteral("Record %1 was changed by another user since it was read.\n\nYes reloads it as it is now "
                       "(your changes are dropped). No overwrites it with your changes. Cancel goes back to them.")
            .arg(state_.current_record());
    const int answer =
        UserPrompts().MessageBox(this, text, QStringLiteral("Record Changed"), MB_YESNOCANCEL | MB_ICONEXCLAMATION);
    if (answer == IDNO) {
      result = state_.Save(true);
    } else {
      if (answer != IDCANCEL) {
        state_.Reload();
        ShowRecord();
      }
      return false;
    }
  }
  return ReportWrite(this, result);
}

bool CAddEdBox::ResolveChanges() {
  CommitEditors();
  if (!state_.changed()) return true;
  const int answer = UserPrompts().MessageBox(this, QStringLiteral("Save changes to this record?"), QString(),
                                              MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDNO) return true;
  if (answer != IDYES) return false;
  return SaveRecord();
}

void CAddEdBox::OnPageDown() {
  if (!state_.more_pages()) return;
  CommitEditors();
  state_.PageDown();
  BuildPage();
}

void CAddEdBox::OnPageUp() {
  if (state_.first_page()) return;
  CommitEditors();
  state_.PageUp();
  BuildPage();
}

void CAddEdBox::AfterMove(Step step, bool forward) {
  if (step == Step::at_end || step == Step::at_start) {
    UserPrompts().MessageBox(this, forward ? QStringLiteral("End Of File") : QStringLiteral("Beginning Of File"),
                             QString::fromLatin1(kAddedHelp), MB_OK);
  }
  if (step == Step::moved) ShowRecord();
  else deleted_->setVisible(state_.deleted());
}

void CAddEdBox::OnNext() {
  if (!ResolveChanges()) return;
  AfterMove(state_.Next(), true);
}

void CAddEdBox::OnPrevious() {
  if (!ResolveChanges()) return;
  AfterMove(state_.Previous(), false);
}

void CAddEdBox::OnSeek() {
  if (!ResolveChanges()) return;
  const long before = list_->current_record;
  CSeekBox seek(this, list_);
  seek.DoModal();
  if (list_->current_record != before) {
    state_.Reload();
    ShowRecord();
  }
}

void CAddEdBox::OnDeleteRecall() {
  WriteOrWait(this, [this](bool wait) { return state_.ToggleDeleted(wait); });
  deleted_->setVisible(state_.deleted());
}

void CAddEdBox::EditMemo(int field) {
  const CFieldList& fields = state_.fields();
  if (field < 0 || field >= static_cast<int>(fields.size())) return;
  CMemEditBox memo(this, &state_, field, fields[static_cast<size_t>(field)].name);
  memo.DoModal();
}

void CAddEdBox::OnSave() {
  CommitEditors();
  if (!state_.changed()) {
    EndDialog(1);
    return;
  }
  if (!SaveRecord()) return;  // the form stays for a retry
  // The first key becomes current, as after every save.
  if (list_->ControllingTag() && !from_browse_) {
    const long first = FirstRecord(*list_);
    if (first > 0) {
      list_->current_record = static_cast<int32_t>(first);
      list_->index_position = 1;
    }
  }
  EndDialog(1);
}

void CAddEdBox::OnCancel() {
  CommitEditors();
  if (state_.changed()) {
    const int answer = UserPrompts().MessageBox(this, QStringLiteral("Save changes to this record?"), QString(),
                                                MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return;
    if (answer == IDYES && !SaveRecord()) return;
  }
  EndDialog(2);
}

void CAddEdBox::reject() { OnCancel(); }

void EditFromBrowse(QWidget* parent, CWorkAreaList* list, CFieldList* fields) {
  CAddEdBox form(true, fields, list, AddEdState::kEdit, parent);
  form.DoModal();
}

}  // namespace zephol::app
