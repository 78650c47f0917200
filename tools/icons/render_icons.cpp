// Renders the program's icon (an SVG) to the PNG sizes the desktop's icon
// theme installs: render_icons ICON.svg OUTDIR SIZE... writes
// OUTDIR/SIZExSIZE/zephol.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: render_icons ICON.svg OUTDIR SIZE...\n");
    return 2;
  }
  QGuiApplication application(argc, argv);
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "render_icons: cannot read %s\n", argv[1]);
    return 1;
  }
  const QString out = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const int size = QString::fromLocal8Bit(argv[i]).toInt();
    if (size <= 0) return 2;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    const QString dir = QStringLiteral("%1/%2x%2").arg(out).arg(size);
    QDir().mkpath(dir);
    if (!image.save(dir + QStringLiteral("/zephol.png"))) {
      std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(dir));
      return 1;
    }
  }
  return 0;
}
