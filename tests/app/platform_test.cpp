// The layer in place of the platform: the file object, Windows-1252 text,
// dialog units, the painting helpers and the engine's message boxes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <cerrno>

#include "app/platform/cfile.h"
#include "app/platform/codepage.h"
#include "app/platform/dialog_units.h"
#include "app/platform/painting.h"
#include "engine/core/hooks.h"
#include "harness/app_harness.h"

namespace zephol::apptest {
namespace {

using app::CFile;

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(CFileTest, OpensReadsWritesAndReportsFailures) {
  FixtureDir dir;
  const QString path = dir.Path(QStringLiteral("DATA.BIN"));
  {
    CFile file;
    ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone));
    EXPECT_TRUE(file.owns_handle());
    EXPECT_TRUE(file.Write("abcdef", 6));
    EXPECT_EQ(file.GetLength(), 6);
    EXPECT_EQ(file.Seek(2, CFile::begin), 2);
    char two[2];
    EXPECT_EQ(file.Read(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "cd");
    EXPECT_EQ(file.GetPosition(), 4);
    char rest[10];
    EXPECT_EQ(file.Read(rest, 10), 2u);  // fewer at the end
    EXPECT_EQ(file.Seek(-1, CFile::end), 5);
  }
  struct Failure {
    QString path;
    unsigned flags;
    int error;
  };
  const Failure failures[] = {
      {dir.Path(QStringLiteral("NONE.BIN")), CFile::modeReadWrite, ENOENT},
      {dir.dir(), CFile::modeRead, EISDIR},
  };
  for (const Failure& f : failures) {
    CFile file;
    int error = 0;
    EXPECT_FALSE(file.Open(f.path, f.flags, &error)) << f.path.toStdString();
    EXPECT_EQ(error, f.error);
    EXPECT_FALSE(CFile::ErrorText(error).isEmpty());
    EXPECT_FALSE(file.is_open());
  }
  EXPECT_FALSE(QFile::exists(dir.Path(QStringLiteral("NONE.BIN"))));
}

TEST(CFileTest, AnAttachedDescriptorStaysItsOwnersAndAnOwnedOneCloses) {
  FixtureDir dir;
  const QString path = dir.Path(QStringLiteral("DATA.BIN"));
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  {
    CFile attached(fd);
    EXPECT_FALSE(attached.owns_handle());
    EXPECT_TRUE(attached.Write("xy", 2));
  }
  EXPECT_TRUE(IsOpen(fd));
  int owned_fd = -1;
  {
    CFile owned;
    ASSERT_TRUE(owned.Open(path, CFile::modeRead | CFile::shareDenyNone));
    owned_fd = owned.handle();
    char buffer[2];
    EXPECT_EQ(owned.Read(buffer, 2), 2u);
  }
  EXPECT_FALSE(IsOpen(owned_fd));
  ::close(fd);
}

TEST(CodePageTest, EveryByteSurvivesARoundTrip) {
  QByteArray all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const QString text = app::FromWindows1252(all);
  EXPECT_EQ(text.size(), 256);
  EXPECT_EQ(app::ToWindows1252(text), all);
  EXPECT_EQ(text[0x80], QChar(0x20AC));
  EXPECT_EQ(text[0x81], QChar(0x81));
  EXPECT_EQ(text[0xE9], QChar(0xE9));
  EXPECT_EQ(app::ToWindows1252(QStringLiteral("\u4E2D")), QByteArray("?"));
}

TEST(DialogUnitsTest, ConversionFollowsTheFontMetrics) {
  struct Case {
    int a, b, c, want;
  };
  const Case cases[] = {{10, 7, 4, 18}, {6, 7, 4, 11}, {1, 1, 2, 1}, {-10, 7, 4, -18}, {5, 5, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(app::MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
  const app::DialogBaseUnits units = app::BaseUnits(app::DialogFont());
  EXPECT_GT(units.cx, 0);
  EXPECT_GT(units.cy, 0);
  EXPECT_EQ(app::DuToPixelsX(4, units), units.cx);
  EXPECT_EQ(app::DuToPixelsY(8, units), units.cy);
  const QRect r = app::DuRect(4, 8, 8, 16, units);
  EXPECT_EQ(r, QRect(units.cx, units.cy, 2 * units.cx, 2 * units.cy));
}

TEST(PaintingTest, FramesLinesAndInvertedRectangles) {
  QImage image(10, 10, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    app::FrameRect(painter, 1, 1, 5, 5, app::GetStockBrush(app::StockBrush::gray));
    app::LineTo(painter, 6, 8, 9, 8, Qt::black);
    app::InvertRect(painter, 6, 1, 8, 3);
  }
  const QRgb gray = qRgb(128, 128, 128), white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
  // The frame lies inside the rectangle; right and bottom are outside it.
  EXPECT_EQ(image.pixel(1, 1), gray);
  EXPECT_EQ(image.pixel(4, 4), gray);
  EXPECT_EQ(image.pixel(5, 5), white);
  EXPECT_EQ(image.pixel(2, 2), white);
  // A line stops short of its end point.
  EXPECT_EQ(image.pixel(6, 8), black);
  EXPECT_EQ(image.pixel(8, 8), black);
  EXPECT_EQ(image.pixel(9, 8), white);
  EXPECT_EQ(image.pixel(6, 1), black);
  EXPECT_EQ(image.pixel(7, 2), black);
  EXPECT_EQ(image.pixel(8, 3), white);
}

TEST(PaintingTest, GridFontHasTheAskedCharacterWidth) {
  const QFont fixed = app::FixedFont(11, 7);
  EXPECT_TRUE(fixed.fixedPitch());
  EXPECT_NEAR(QFontMetricsF(fixed).horizontalAdvance(QLatin1Char('M')), 7.0, 0.5);
  EXPECT_NEAR(QFontMetricsF(app::SwissFont(11, 5)).averageCharWidth(), 5.0, 1.0);
}

// The engine's error boxes carry the program's name before their own caption.
TEST(EngineHooksTest, EngineBoxesCarryTheProgramsName) {
  ScriptedPrompts prompts;
  struct Case {
    const char* caption;
    const char* shown;
  } cases[] = {{"Error", "ZEPHOL: Error"}, {"", "ZEPHOL"}, {"Exclusive Use", "ZEPHOL: Exclusive Use"}};
  for (const Case& c : cases) {
    prompts.Clear();
    engine::dbHooks().message_box("Error -310: Not a Correct Index File", c.caption, app::MB_OK | app::MB_ICONHAND);
    ASSERT_EQ(prompts.boxes().size(), 1u);
    EXPECT_EQ(prompts.boxes()[0].caption, QString::fromLatin1(c.shown));
  }
}

}  // namespace
}  // namespace zephol::apptest
