#include "app/platform/codepage.h"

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

}  // namespace zephol::app
