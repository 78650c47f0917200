#include "app/platform/codepage.h"

#include "engine/core/cp1252.h"

namespace zephol::app {

QString FromWindows1252(const char* bytes, qsizetype length) {
  QString text;
  text.resize(length);
  for (qsizetype i = 0; i < length; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    text[i] = QChar(static_cast<char16_t>(engine::dbUcp1252_char(b)));
  }
  return text;
}

QString FromWindows1252(const QByteArray& bytes) {
  return FromWindows1252(bytes.constData(), bytes.size());
}

QByteArray ToWindows1252(const QString& text) {
  QByteArray bytes;
  bytes.resize(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) bytes[i] = engine::dbUcp1252_byte(text[i].unicode());
  return bytes;
}

}  // namespace zephol::app
