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

}  // namespace zephol::app
