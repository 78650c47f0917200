// Windows-1252 text on the screen.
//
// Table data, names and messages stay bytes everywhere; they are decoded to
// Unicode only to be shown and encoded back when the user has typed them.
// Every byte 0x00-0xFF decodes to one character and encodes back to the same
// byte: the five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 control characters of the same value.
#pragma once

#include <QByteArray>
#include <QString>

namespace zephol::app {

QString FromWindows1252(const char* bytes, qsizetype length);
QString FromWindows1252(const QByteArray& bytes);
// A character with no Windows-1252 byte becomes '?'.
QByteArray ToWindows1252(const QString& text);
// The same where text is stored: a character with no Windows-1252 byte is
// not replaced. Without one the result is `text` encoded and `refused` is
// left empty; else `refused` says which character it is and what cannot
// hold it (the code page named), and the result is empty.
QByteArray ToWindows1252(const QString& text, QString* refused);

}  // namespace zephol::app
