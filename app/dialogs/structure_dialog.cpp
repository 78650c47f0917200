#include "app/dialogs/structure_dialog.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include <cstring>
#include <iterator>

#include "app/data/choose_file.h"
#include "app/data/record_layer.h"
#include "app/data/structure_change.h"
#include "app/data/structure_loss.h"
#include "app/data/work_area.h"
#include "app/dialogs/brow_stru.h"
#include "app/dialogs/message_dlg_box.h"
#include "app/dialogs/percent_bar.h"
#include "app/dialogs/table_notice.h"
#include "app/platform/codepage.h"
#include "app/platform/controls.h"
#include "app/platform/prompts.h"
#include "engine/core/codepage.h"

namespace zephol::app {

namespace {

constexpr int kNameMax = 10;
constexpr int kNumberTextMax = 10;  // while edited
constexpr int kFieldTextMax = 9;    // when the field is added
constexpr unsigned kCharacterMax = 64000;
constexpr unsigned kNumericMax = 19;

// The types the list offers: every table's, then a Visual FoxPro table's
// binary ones, each held as a field of the type word with the binary type
// (as the field list reads them from a table) at its fixed width.
struct TypeChoice {
  const char* text;
  const char* word;
  char binary;
};
constexpr TypeChoice kTypeChoices[] = {
    {"Character", "Character", 0}, {"Numeric", "Numeric", 0}, {"Logical", "Logical", 0},
    {"Date", "Date", 0},           {"Memo", "Memo", 0},       {"Integer", "Character", 'I'},
    {"Double", "Character", 'B'},  {"Currency", "Character", 'Y'}, {"DateTime", "Character", 'T'},
};
constexpr int kClassicTypes = 5;

// A new table's types: what the version byte and the types offered follow.
// dBASE III and FoxPro 2 tables are written as before; the others get the
// engine's header of their dialect.
struct TableType {
  const char* text;
  engine::DbfDialect dialect;
};
constexpr TableType kTableTypes[] = {
    {"dBASE III", engine::DbfDialect::dbase3},
    {"FoxPro 2", engine::DbfDialect::foxbase},
    {"Visual FoxPro", engine::DbfDialect::visual_foxpro},
    {"dBASE IV", engine::DbfDialect::dbase4},
};
constexpr int kDoubleDecimalsMax = 18;

// The fixed width of a type that has one, else null.
const char* FixedWidth(char type) {
  switch (type) {
    case 'L': return "1";
    case 'M': return "10";
    case 'I': return "4";
    case 'D': case 'B': case 'Y': case 'T': return "8";
    default: return nullptr;
  }
}

// A width, decimals or number typed: only digits and signs count.
QByteArray Bytes(const QString& text) { return text.toLatin1(); }

// The field name `text` in `codepage`; else empty, with `refused` saying
// why: a character the code page cannot hold, or more bytes than a
// descriptor keeps of a name.
QByteArray NameBytes(const TableCodepage& codepage, const QString& text, QString* refused) {
  const QByteArray name = codepage.Bytes(text, refused);
  if (refused->isEmpty() && name.size() > kNameMax)
    *refused = QStringLiteral("The field name \"%1\" takes %2 bytes in %3, more than the %4 a field name holds")
                   .arg(text)
                   .arg(name.size())
                   .arg(codepage.Name())
                   .arg(kNameMax);
  return refused->isEmpty() ? name : QByteArray();
}

// The refusal is too long for the editor's small message box.
void RefuseName(QWidget* owner, const QString& refused) {
  UserPrompts().MessageBox(owner, refused, QStringLiteral("Field Name"), MB_OK | MB_ICONEXCLAMATION);
}

// The editor changes classic tables and Visual FoxPro tables whose fields
// it carries (text, numbers, dates, logicals, memos, integers, doubles,
// currency, date-times and NULL flags); a dBASE 7 table, whose descriptors
// it cannot write, or one with varchar, varbinary or binary memo fields is
// refused before anything is changed.
bool RefuseBinaryStructure(QWidget* owner, const CWorkAreaList& list, const CFieldList& fields) {
  engine::DBDFORMAT format{};
  engine::dbDformat(list.layout.head.version, &format);
  const bool vfp = format.dialect == engine::DbfDialect::visual_foxpro;
  bool refused = format.dialect == engine::DbfDialect::dbase7;
  for (const CFieldInfo& f : fields) refused = refused || (!vfp && (f.binary || f.null_flags));
  for (const FieldLayout& f : list.layout.fields) refused = refused || (vfp && !std::strchr("CNFDLMIBYT0", f.type));
  if (!refused) return false;
  UserPrompts().MessageBox(owner,
                           QStringLiteral("The structure of %1 cannot be changed here: it has varchar, varbinary "
                                          "or binary memo fields or is a dBASE 7 table. It is not changed.")
                               .arg(list.file_title.toUpper()),
                           QStringLiteral("Read Only"), MB_OK | MB_ICONEXCLAMATION);
  return true;
}

// A whole decimal number, an optional sign first, that is not zero.
bool IsNonZeroNumber(const QByteArray& text) {
  int at = text.startsWith('+') || text.startsWith('-') ? 1 : 0;
  if (at >= text.size()) return false;
  bool zero = true;
  for (int i = at; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    zero = zero && text[i] == '0';
  }
  return !zero;
}

// "0" followed by anything but "0" (a leading zero).
bool LeadingZero(const QByteArray& text) {
  for (int i = 1; i < text.size(); ++i)
    if (text[0] == '0' && text[i] != '0') return true;
  return false;
}

// The text typed (QString) or read (QByteArray) up to its first blank.
template <typename Text>
Text CutAtBlank(const Text& text, bool keep_first) {
  const qsizetype blank = text.indexOf(' ');
  if (blank < 0 || (keep_first && blank == 0)) return text;
  return text.left(blank);
}

}  // namespace

CStructureDialog::CStructureDialog(QWidget* parent, bool new_table, CFieldList* fields, CWorkAreaList* list)
    : CDialog(parent), new_table_(new_table), fields_(fields), list_(list) {
  setObjectName(QStringLiteral("StruBox"));
  setWindowTitle(QStringLiteral("Database Field Structures"));
  SetResizableClientSizeDu(282, 150);  // the field list takes the extra room

  auto label = [this](const char* text, int x, int y, int w) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    Place(l, x, y, w, 8);
    return l;
  };
  auto edit = [this](int id, int length, int x, int y, int w) {
    auto* e = new QLineEdit(this);
    SetControlId(e, id);
    e->setMaxLength(length);
    Place(e, x, y, w, 12);
    return e;
  };
  label("Field Name", 9, 11, 53);
  name_ = edit(IDC_NAME, kNameMax, 9, 20, 53);
  label("Type", 12, 45, 48);
  type_ = new QListWidget(this);
  SetControlId(type_, IDC_TYPE);
  Place(type_, 12, 54, 48, 40);
  label("Width", 69, 11, 32);
  width_ = edit(IDC_WIDTH, kNumberTextMax, 69, 20, 32);
  label("Decimal", 68, 45, 36);  // room for larger fonts than the template's
  decimal_ = edit(IDC_DECIMAL, kNumberTextMax, 68, 54, 32);

  auto button = [this](const char* text, int id, int y) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    SetControlId(b, id);
    Place(b, 233, y, 40, 28, kMoveX);
    return b;
  };
  add_ = button("Add", IDC_ADD, 4);
  insert_ = button("Insert", IDC_INSERT, 32);
  QPushButton* remove = button("Delete", IDC_DELETE, 59);
  QPushButton* done = button("Done", IDC_DONE, 87);
  QPushButton* cancel = button("Cancel", IDC_CANCEL, 114);

  auto* header = new QLabel(QStringLiteral("Name       Type    Length     Decimal"), this);
  SetControlId(header, IDC_HEADER);
  Place(header, 106, 6, 124, 8, kGrowX);  // the whole header line
  auto* processing = new QLabel(QStringLiteral("Processing"), this);
  SetControlId(processing, IDC_PROCESSING);
  Place(processing, 8, 122, 39, 8, kMoveY);
  auto* progress_field = new QLineEdit(this);
  SetControlId(progress_field, IDC_PROGRESS);
  progress_field->setReadOnly(true);
  Place(progress_field, 4, 134, 91, 12, kMoveY);
  progress_ = new CPercentBar(this);
  Place(progress_, 4, 134, 91, 12, kMoveY);
  view_ = new CBrowStru(fields_, &names_in_, this);
  Place(view_, 105, 17, 123, 125, kGrowX | kGrowY);

  connect(name_, &QLineEdit::textChanged, this, &CStructureDialog::OnNameChanged);
  connect(type_, &QListWidget::currentRowChanged, this, &CStructureDialog::OnTypeChosen);
  connect(width_, &QLineEdit::textChanged, this, &CStructureDialog::OnWidthChanged);
  connect(decimal_, &QLineEdit::textChanged, this, &CStructureDialog::OnDecimalChanged);
  connect(add_, &QPushButton::clicked, this, &CStructureDialog::OnAdd);
  connect(insert_, &QPushButton::clicked, this, &CStructureDialog::OnInsert);
  connect(remove, &QPushButton::clicked, this, &CStructureDialog::OnDelete);
  connect(done, &QPushButton::clicked, this, &CStructureDialog::OnDone);
  connect(cancel, &QPushButton::clicked, this, &CStructureDialog::OnCancel);
}

void CStructureDialog::OnInitDialog() {
  modified_ = false;
  engine::DBDFORMAT format{};
  if (!new_table_) engine::dbDformat(list_->layout.head.version, &format);
  const bool vfp = !new_table_ && format.dialect == engine::DbfDialect::visual_foxpro;
  FillTypes(vfp);
  if (new_table_) {
    fields_->clear();
    table_type_ = new QComboBox(this);
    SetControlId(table_type_, IDC_TABLE_TYPE);
    Place(table_type_, 4, 97, 96, 12);
    for (const TableType& t : kTableTypes) table_type_->addItem(QString::fromLatin1(t.text));
    table_type_->setToolTip(QStringLiteral("Table type: the version byte and the field types of the new table"));
    connect(table_type_, &QComboBox::currentIndexChanged, this, &CStructureDialog::OnTableTypeChosen);
    // The header's byte 29 says it to every program that reads the table.
    codepage_ = new QComboBox(this);
    SetControlId(codepage_, IDC_CODEPAGE);
    Place(codepage_, 4, 110, 96, 12);
    AddCodepageItems(codepage_, QStringLiteral("No code page said"));
    codepage_->setToolTip(QStringLiteral("The code page of the new table's text"));
    connect(codepage_, &QComboBox::currentIndexChanged, this, &CStructureDialog::OnCodepageChosen);
  } else {
    OpenDatabase(this, false, *list_, *fields_);
    if (fields_->empty() || RefuseIfReadOnly(this, *list_) || RefuseBinaryStructure(this, *list_, *fields_)) {
      EndDialog(1);
      return;
    }
    names_in_ = list_->codepage;
    for (const CFieldInfo& f : *fields_) origins_.push_back(f.name);
    change_ = new QPushButton(QStringLiteral("Change"), this);
    SetControlId(change_, IDC_CHANGE);
    Place(change_, 4, 100, 48, 14);
    change_->show();
    connect(change_, &QPushButton::clicked, this, &CStructureDialog::OnChange);
    connect(view_, &CBrowStru::RowClicked, this, &CStructureDialog::ShowField);
  }
  type_->setEnabled(false);
  width_->setEnabled(false);
  decimal_->setEnabled(false);
  EnableAddInsert(false);
  view_->FieldsChanged();
}

void CStructureDialog::FillTypes(bool vfp) {
  const QSignalBlocker quiet(type_);
  type_->clear();
  for (int i = 0; i < (vfp ? static_cast<int>(std::size(kTypeChoices)) : kClassicTypes); ++i)
    type_->addItem(QString::fromLatin1(kTypeChoices[i].text));
  type_->setCurrentRow(-1);
}

engine::DbfDialect CStructureDialog::NewDialect() const {
  const int row = table_type_ ? table_type_->currentIndex() : 0;
  return kTableTypes[row >= 0 ? row : 0].dialect;
}

void CStructureDialog::OnTableTypeChosen() {
  const bool vfp = NewDialect() == engine::DbfDialect::visual_foxpro;
  bool binary = false;
  for (const CFieldInfo& f : *fields_) binary = binary || f.binary;
  if (binary && !vfp) {
    ShowMessageDlgBox(QStringLiteral("Only Visual FoxPro tables hold the binary types"), this);
    const QSignalBlocker quiet(table_type_);
    table_type_->setCurrentIndex(chosen_table_type_);
    return;
  }
  chosen_table_type_ = table_type_->currentIndex();
  FillTypes(vfp);
  width_->clear();
  decimal_->clear();
  width_->setEnabled(false);
  decimal_->setEnabled(false);
  EnableAddInsert(false);
}

QByteArray CStructureDialog::TypeWord() const {
  const int row = type_->currentRow();
  return row >= 0 ? QByteArray(kTypeChoices[row].word) : QByteArray();
}

char CStructureDialog::ChosenBinary() const {
  const int row = type_->currentRow();
  return row >= 0 ? kTypeChoices[row].binary : '\0';
}

char CStructureDialog::ChosenType() const {
  const QByteArray word = TypeWord();
  return ChosenBinary() ? ChosenBinary() : word.isEmpty() ? '\0' : word.at(0);
}

void CStructureDialog::EnableAddInsert(bool on) {
  add_->setEnabled(on);
  insert_->setEnabled(on);
  if (change_) change_->setEnabled(on);
}

int CStructureDialog::ChangeRow() const {
  const int row = change_ ? view_->highlighted() : -1;
  return row >= 0 && row < static_cast<int>(fields_->size()) ? row : -1;
}

bool CStructureDialog::NameFree(const QByteArray& name, int except) const {
  for (int i = 0; i < static_cast<int>(fields_->size()); ++i)
    if (i != except && (*fields_)[static_cast<size_t>(i)].name == name) return false;
  return true;
}

void CStructureDialog::OnNameChanged() {
  const QString upper = name_->text().toUpper();
  if (upper != name_->text()) {
    name_->setText(upper);  // runs this handler again
    return;
  }
  const QByteArray name = Bytes(upper);
  if (name == " " || IsNonZeroNumber(name)) {
    name_->clear();
    return;
  }
  type_->setEnabled(true);
  if (name.isEmpty()) EnableAddInsert(false);
}

void CStructureDialog::OnTypeChosen() {
  const char type = ChosenType();
  if (type == '\0') return;
  // The highlighted field's own name is free for Change (Add and Insert
  // check the name again).
  QString refused;  // Add and Insert say it
  if (!NameFree(NameBytes(names_in_, name_->text(), &refused), ChangeRow())) {
    ShowMessageDlgBox(QStringLiteral("Field name must be unique"), this);
    name_->clear();
    name_->setFocus();
    type_->setEnabled(false);
    EnableAddInsert(false);
    return;
  }
  width_->setEnabled(true);
  decimal_->setEnabled(true);
  if (const char* fixed = FixedWidth(type)) {
    width_->setText(QString::fromLatin1(fixed));
    decimal_->setText(QStringLiteral("0"));
  } else if (type == 'C') {
    decimal_->setText(QStringLiteral("0"));
  } else {
    width_->clear();
    decimal_->clear();
    decimal_->setEnabled(false);
    width_->setFocus();
  }
}

void CStructureDialog::OnWidthChanged() {
  const QByteArray text = Bytes(width_->text());
  const char type = ChosenType();
  if (LeadingZero(text) || (!text.isEmpty() && !IsDecimalDigits(text))) {
    width_->clear();
    return;
  }
  const unsigned width = text.toUInt();
  const char* fixed = FixedWidth(type);
  if (fixed && text != fixed) {
    width_->setText(QString::fromLatin1(fixed));
    decimal_->setText(QStringLiteral("0"));
    return;
  }
  if (type == 'C' && width > kCharacterMax) {
    ShowMessageDlgBox(QStringLiteral("Length exceeds 64,000 character length limit!"), this);
    width_->clear();
    return;
  }
  if (type == 'N' && width > kNumericMax) {
    ShowMessageDlgBox(QStringLiteral("Length exceeds 19 numeric length limit!"), this);
    decimal_->setEnabled(false);
    width_->clear();
    return;
  }
  if (width_->text().isEmpty()) {
    EnableAddInsert(false);
    return;
  }
  decimal_->setEnabled(true);
  if (type == 'C') EnableAddInsert(true);
}

void CStructureDialog::OnDecimalChanged() {
  const QByteArray text = Bytes(decimal_->text());
  const QByteArray width_text = Bytes(width_->text());
  const char type = ChosenType();
  if (LeadingZero(text) || (!text.isEmpty() && !IsDecimalDigits(text))) {
    decimal_->clear();
    return;
  }
  if (!text.isEmpty() && type != 'C' && (name_->text().isEmpty() || type == '\0' || width_text.isEmpty())) {
    ShowMessageDlgBox(QStringLiteral("Fill in the field name, type and width first"), this);
    decimal_->clear();
    return;
  }
  const unsigned decimals = text.toUInt(), width = width_text.toUInt();
  auto reset = [this](const char* message, const char* width_again) {
    decimal_->setText(QStringLiteral("0"));
    ShowMessageDlgBox(QString::fromLatin1(message), this);
    if (width_again) width_->setText(QString::fromLatin1(width_again));
  };
  if (decimals > 0) {
    if (type == 'L') return reset("Invalid decimal length!", "1");
    if (type == 'M') return reset("Invalid decimal length!", "10");
    if (type == 'D') return reset("Invalid decimal length", "8");
    if (type == 'C') return reset("Invalid decimal length", nullptr);
    if (type == 'I' || type == 'Y' || type == 'T') return reset("Invalid decimal length", FixedWidth(type));
    if (type == 'B' && decimals > kDoubleDecimalsMax) return reset("Invalid decimal length", nullptr);
    if (type == 'N' && width > 1 && width < decimals + 2)
      return reset("Decimal length must be 2 less than the field length", nullptr);
    if (width == 1) return reset("Invalid Decimal length", nullptr);
  }
  EnableAddInsert(!decimal_->text().isEmpty() && !width_->text().isEmpty());
}

void CStructureDialog::OnCodepageChosen() {
  const int number = ChosenCodepage(codepage_);
  const TableCodepage chosen(number ? number : engine::kDefaultCodepage);
  CFieldList fields = *fields_;
  for (CFieldInfo& f : fields) {
    QString refused;
    f.name = NameBytes(chosen, names_in_.Text(f.name), &refused);
    if (!refused.isEmpty()) {
      RefuseName(this, refused);
      const QSignalBlocker quiet(codepage_);
      ChooseCodepage(codepage_, chosen_codepage_);
      return;
    }
  }
  *fields_ = std::move(fields);
  chosen_codepage_ = number;
  names_in_ = chosen;
  view_->update();
}

void CStructureDialog::ClearInputs() {
  type_->setCurrentRow(-1);
  width_->clear();
  decimal_->clear();
  name_->clear();
  type_->setEnabled(false);
  width_->setEnabled(false);
  decimal_->setEnabled(false);
}

bool CStructureDialog::ReadField(bool cut_at_blanks, const QString& not_ready, CFieldInfo* field, int except) {
  QString refused;
  field->name = NameBytes(names_in_, cut_at_blanks ? CutAtBlank(name_->text(), true) : name_->text(), &refused);
  if (!refused.isEmpty()) {
    RefuseName(this, refused);
    name_->setFocus();
    return false;
  }
  field->width = Bytes(width_->text()).left(kFieldTextMax);
  field->decimals = Bytes(decimal_->text()).left(kFieldTextMax);
  field->type_word = TypeWord();
  field->binary = ChosenBinary();
  if (cut_at_blanks) {
    field->width = CutAtBlank(field->width, false);
    field->decimals = CutAtBlank(field->decimals, false);
  }
  if (field->name.isEmpty() || field->width.isEmpty() || field->decimals.isEmpty() || field->type_word.isEmpty()) {
    ShowMessageDlgBox(not_ready, this);
    name_->setFocus();
    return false;
  }
  if (!NameFree(field->name, except)) {
    ShowMessageDlgBox(QStringLiteral("Field name must be unique"), this);
    return false;
  }
  return true;
}

void CStructureDialog::OnAdd() {
  modified_ = true;
  CFieldInfo field;
  if (ReadField(true, QStringLiteral("Field not ready to add!"), &field)) {
    fields_->push_back(field);
    origins_.emplace_back();
    view_->FieldsChanged();
    ClearInputs();
  }
  EnableAddInsert(false);
}

void CStructureDialog::OnInsert() {
  modified_ = true;
  CFieldInfo field;
  if (!ReadField(false, QStringLiteral("Field not ready To Insert!"), &field)) return;
  const int row = view_->highlighted();
  if (row < 0 || row >= static_cast<int>(fields_->size())) {
    ShowMessageDlgBox(QStringLiteral("Highlight A Field First"), this);
    return;
  }
  fields_->insert(fields_->begin() + row, field);
  origins_.insert(origins_.begin() + row, QByteArray());
  view_->FieldsChanged();
  ClearInputs();
  EnableAddInsert(false);
}

void CStructureDialog::OnDelete() {
  const int row = view_->highlighted();
  if (row < 0 || row >= static_cast<int>(fields_->size())) {
    ShowMessageDlgBox(QStringLiteral("Highlight A Field First"), this);
    return;
  }
  if (UserPrompts().MessageBox(this, QStringLiteral("Are You Sure?"), QString(), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  modified_ = true;
  fields_->erase(fields_->begin() + row);
  origins_.erase(origins_.begin() + row);
  view_->FieldsChanged();
}

void CStructureDialog::OnChange() {
  const int row = ChangeRow();
  if (row < 0) {
    ShowMessageDlgBox(QStringLiteral("Highlight A Field First"), this);
    return;
  }
  CFieldInfo field;
  if (!ReadField(true, QStringLiteral("Field not ready to change!"), &field, row)) return;
  // The field keeps its place and the old field it carries, and its
  // nullability; while its type, width and decimals stay as the list shows
  // them, also what the list has no words for (a binary type, autoincrement).
  const CFieldInfo& was = (*fields_)[static_cast<size_t>(row)];
  field.null_bit = was.null_bit;
  if (field.edit_type() == was.edit_type() && field.width == was.width && field.decimals == was.decimals) {
    field.dbase7 = was.dbase7;
    field.autoinc = was.autoinc;
    field.null_flags = was.null_flags;
  }
  modified_ = true;
  (*fields_)[static_cast<size_t>(row)] = field;
  view_->FieldsChanged();
  ClearInputs();
  EnableAddInsert(false);
}

void CStructureDialog::ShowField(int row) {
  if (row < 0 || row >= static_cast<int>(fields_->size())) return;
  const CFieldInfo field = (*fields_)[static_cast<size_t>(row)];
  // Through the handlers, as if typed: the type's rules apply.
  name_->setText(names_in_.Text(field.name));
  type_->setCurrentRow(-1);
  for (int i = 0; i < type_->count(); ++i)
    if (field.type_word == kTypeChoices[i].word && field.binary == kTypeChoices[i].binary) type_->setCurrentRow(i);
  width_->setText(QString::fromLatin1(field.width));
  decimal_->setText(QString::fromLatin1(field.decimals));
}

bool CStructureDialog::AcceptLoss() {
  engine::DBDFORMAT format{};
  engine::dbDformat(list_->layout.head.version, &format);
  StructureLoss loss(list_->layout.fields, *fields_, origins_, format.dialect);
  loss.ScanTable(*list_);
  const std::vector<FieldLoss> losses = loss.Losses();
  if (losses.empty()) return true;
  const QString backup = QFileInfo(list_->path).completeBaseName().toUpper() + QStringLiteral(".BAK");
  const QString text = QStringLiteral("The new structure of %1 loses values:\n\n%2\n\nThe old table is kept as %3. "
                                      "Change the structure anyway?")
                           .arg(list_->file_title.toUpper(), StructureLoss::Describe(losses), backup);
  return UserPrompts().MessageBox(this, text, QStringLiteral("Modify Structure"),
                                  MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDOK;
}

void CStructureDialog::ShowCopyProgress(int percent) { progress_->ShowPercent(percent); }

bool CStructureDialog::WriteNewTable() {
  ChosenFile chosen;
  if (!ChooseFile(false, &chosen, this, 'D')) return true;
  bool open = IsFileOpen(chosen.path, *list_);
  for (const auto& area : list_->areas()) open = open || area->path.compare(chosen.path, Qt::CaseInsensitive) == 0;
  if (open) {
    UserPrompts().MessageBox(this, QStringLiteral("File is Already Open!"), QStringLiteral("Create Error"),
                             MB_OK | MB_ICONEXCLAMATION);
    return true;
  }
  const engine::DbfDialect dialect = NewDialect();
  const uint8_t driver = engine::dbUcodepage_driver(ChosenCodepage(codepage_));
  if (dialect == engine::DbfDialect::dbase3 || dialect == engine::DbfDialect::foxbase) {
    const engine::Config config = dialect == engine::DbfDialect::foxbase ? engine::Config::foxpro : engine::Config::clipper;
    if (!CreateTable(chosen.path, *fields_, config, driver)) return false;
  } else {
    QString refusal;
    if (!CreateDialectTable(chosen.path, *fields_, dialect, driver, &refusal)) {
      if (!refusal.isEmpty())
        UserPrompts().MessageBox(this, QStringLiteral("%1 is not created: %2.").arg(chosen.title.toUpper(), refusal),
                                 QStringLiteral("Create Error"), MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
  }
  OpenTableFile(chosen.path, *list_);
  return true;
}

bool CStructureDialog::WriteChangedTable() {
  if (!AcceptLoss()) return false;
  QStringList closed;
  QString refusal;
  ChangeStructure(*list_, *fields_, &origins_, [this](int percent) { ShowCopyProgress(percent); }, &closed, &refusal);
  if (!refusal.isEmpty()) {
    UserPrompts().MessageBox(this,
                             QStringLiteral("The structure of %1 is not changed: %2.")
                                 .arg(list_->file_title.toUpper(), refusal),
                             QStringLiteral("Modify Structure"), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (!closed.isEmpty()) {
    QStringList names;
    for (const QString& path : closed) names.push_back(QFileInfo(path).fileName());
    ShowMessageDlgBox(QStringLiteral("Indexes Closed: ") + names.join(QStringLiteral(", ")), this);
  }
  return true;
}

void CStructureDialog::OnDone() {
  if (!modified_) {
    EndDialog(1);
    return;
  }
  if (fields_->empty()) {
    ShowMessageDlgBox(QStringLiteral("No Structure Is Defined"), this);
    return;
  }
  if (RecordLength(*fields_) > kRecordLengthMax) {
    ShowMessageDlgBox(QStringLiteral("Record length exceeds 65,535 bytes!"), this);
    return;
  }
  if (new_table_ ? WriteNewTable() : WriteChangedTable()) EndDialog(1);
}

void CStructureDialog::OnCancel() { EndDialog(IDCANCEL); }

}  // namespace zephol::app
