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

#include <array>
#include <memory>

class QComboBox;

namespace zephol::engine {
struct DBUCODEPAGE;
}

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

// Fills a choice of code page: `none` first (item data 0), then the code
// pages a table may be said to be in, by name (item data: the number).
void AddCodepageItems(QComboBox* box, const QString& none);
// The code page chosen: 0 for the first item.
int ChosenCodepage(const QComboBox* box);
// Chooses code page `codepage` (0 or one not offered: the first item).
void ChooseCodepage(QComboBox* box, int codepage);

// A table's text on the screen: its code page (what its header declares, or
// what the user said it is) decoded to show and typed text encoded to store.
// Copies share one conversion. A code page the C library cannot convert
// reads as Windows-1252 and refuses every write.
class TableCodepage {
 public:
  // Windows-1252.
  TableCodepage();
  explicit TableCodepage(int codepage);

  int number() const;
  bool single_byte() const;
  // How messages name it: "Windows-1251", "DOS-866".
  QString Name() const;
  QString Text(const char* bytes, qsizetype length) const;
  QString Text(const QByteArray& bytes) const;
  // The stored bytes of the first `characters` characters of `bytes`: a
  // double-byte character is never cut in two.
  QByteArray Leading(const QByteArray& bytes, qsizetype characters) const;
  // The code page's bytes for `text`; else empty, with `refused` naming the
  // first character the code page cannot hold and the code page (empty when
  // the text is stored).
  QByteArray Bytes(const QString& text, QString* refused) const;
  // The same for the value of a text field `width` bytes wide: text that
  // takes more refused too, in characters for a single-byte code page, in
  // the bytes it takes for a double-byte one.
  QByteArray FieldBytes(const QString& text, int width, QString* refused) const;
  // The engine's conversion, for the engine calls that convert themselves.
  engine::DBUCODEPAGE* conversion() const { return cp_.get(); }

 private:
  std::shared_ptr<engine::DBUCODEPAGE> cp_;
  std::array<char16_t, 256> chars_{};  // a single-byte code page: the character of each byte
};

}  // namespace zephol::app
