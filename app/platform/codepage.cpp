#include "app/platform/codepage.h"

#include <QComboBox>

#include <algorithm>

#include "engine/core/codepage.h"

namespace zephol::app {

QString FromWindows1252(const char* bytes, qsizetype length) {
  QString text;
  text.resize(length);
  for (qsizetype i = 0; i < length; ++i) text[i] = QChar(engine::dbUcp1252_char(static_cast<uint8_t>(bytes[i])));
  return text;
}

QString FromWindows1252(const QByteArray& bytes) {
  return FromWindows1252(bytes.constData(), bytes.size());
}

// A character with no Windows-1252 byte becomes '?'.
QByteArray ToWindows1252(const QString& text) {
  QByteArray bytes;
  bytes.resize(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    int b = engine::dbUcp1252_byte(text[i].unicode());
    bytes[i] = static_cast<char>(b < 0 ? '?' : b);
  }
  return bytes;
}

QByteArray ToWindows1252(const QString& text, QString* refused) {
  refused->clear();
  QByteArray bytes;
  bytes.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const int b = engine::dbUcp1252_byte(text[i].unicode());
    if (b >= 0) {
      bytes += static_cast<char>(b);
      continue;
    }
    // A character beyond the 16-bit range comes as a surrogate pair.
    const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    const QString character = text.mid(i, pair ? 2 : 1);
    const char32_t code = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
    *refused = QStringLiteral("The character \"%1\" (U+%2) cannot be stored: this table's code page is Windows-1252")
                   .arg(character, QString::number(static_cast<uint>(code), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    return {};
  }
  return bytes;
}

void AddCodepageItems(QComboBox* box, const QString& none) {
  static const int kOffered[] = {437, 737, 850, 852, 857, 861, 865, 866, 874, 932, 936, 949, 950,
                                 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257};
  box->addItem(none, 0);
  for (int codepage : kOffered) box->addItem(QString::fromStdString(engine::dbUcodepage_name(codepage)), codepage);
}

int ChosenCodepage(const QComboBox* box) { return box->currentData().toInt(); }

void ChooseCodepage(QComboBox* box, int codepage) { box->setCurrentIndex(std::max(0, box->findData(codepage))); }

TableCodepage::TableCodepage() : TableCodepage(engine::kDefaultCodepage) {}

TableCodepage::TableCodepage(int codepage) : cp_(std::make_shared<engine::DBUCODEPAGE>()) {
  engine::dbUcodepage_open(cp_.get(), codepage);
  if (!cp_->single_byte) return;
  // Every byte of a single-byte code page is one character of the 16-bit range.
  for (int b = 0; b < 256; ++b) {
    const QString c = QString::fromUtf8(cp_->utf8[b], cp_->utf8_length[b]);
    chars_[static_cast<size_t>(b)] = c.size() == 1 ? c[0].unicode() : u'\uFFFD';
  }
}

int TableCodepage::number() const { return cp_->number; }

bool TableCodepage::single_byte() const { return cp_->single_byte; }

QString TableCodepage::Name() const { return QString::fromStdString(engine::dbUcodepage_name(cp_->number)); }

QString TableCodepage::Text(const char* bytes, qsizetype length) const {
  if (!cp_->single_byte) {
    const std::string utf8 = engine::dbUcodepage_utf8(cp_.get(), bytes, static_cast<size_t>(length));
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  }
  QString text(length, Qt::Uninitialized);
  QChar* out = text.data();
  for (qsizetype i = 0; i < length; ++i) out[i] = QChar(chars_[static_cast<uint8_t>(bytes[i])]);
  return text;
}

QString TableCodepage::Text(const QByteArray& bytes) const { return Text(bytes.constData(), bytes.size()); }

QByteArray TableCodepage::Leading(const QByteArray& bytes, qsizetype characters) const {
  const size_t n = engine::dbUcodepage_prefix(cp_.get(), bytes.constData(), static_cast<size_t>(bytes.size()),
                                              static_cast<size_t>(std::max<qsizetype>(0, characters)));
  return bytes.left(static_cast<qsizetype>(n));
}

QByteArray TableCodepage::Bytes(const QString& text, QString* refused) const {
  const QByteArray utf8 = text.toUtf8();
  std::string bytes, why;
  if (!engine::dbUcodepage_bytes(cp_.get(), utf8.constData(), static_cast<size_t>(utf8.size()), &bytes, &why)) {
    *refused = QString::fromStdString(why);
    return {};
  }
  refused->clear();
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QByteArray TableCodepage::FieldBytes(const QString& text, int width, QString* refused) const {
  QByteArray bytes = Bytes(text, refused);
  if (!refused->isEmpty() || bytes.size() <= width) return bytes;
  // Blanks past the width are the field's padding.
  while (bytes.size() > width && bytes.endsWith(' ')) bytes.chop(1);
  if (bytes.size() <= width) return bytes;
  *refused = single_byte() ? QStringLiteral("\"%1\" is longer than %2 characters").arg(text.trimmed()).arg(width)
                           : QStringLiteral("\"%1\" takes %2 bytes in %3, more than the field's %4")
                                 .arg(text.trimmed())
                                 .arg(bytes.size())
                                 .arg(Name())
                                 .arg(width);
  return {};
}

}  // namespace zephol::app
