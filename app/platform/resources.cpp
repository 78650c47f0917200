#include "app/platform/resources.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QtGlobal>

// The resource initialiser is a global function; it must be named outside
// any namespace.
static void InitZepholResources() { Q_INIT_RESOURCE(zephol); }

namespace zephol::app {
namespace {

const QString kIconPath = QStringLiteral(":/zephol/zephol.svg");

// Draws the SVG at the size and device pixel ratio asked for, so the icon
// is sharp on every screen.
class SvgIconEngine : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    DrawProgramIcon(*painter, rect);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override {
    QPixmap pixmap(size * scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    DrawProgramIcon(painter, QRectF(QPointF(0, 0), QSizeF(size * scale)));
    painter.end();
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
  }
  QIconEngine* clone() const override { return new SvgIconEngine; }
};

}  // namespace

void InitResources() {
  static const bool done = (InitZepholResources(), true);
  (void)done;
}

QIcon ProgramIcon() {
  InitResources();
  return QIcon(new SvgIconEngine);
}

void DrawProgramIcon(QPainter& painter, const QRectF& target) {
  InitResources();
  static QSvgRenderer renderer(kIconPath);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, target);
  painter.restore();
}

}  // namespace zephol::app
