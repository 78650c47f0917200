#include "app/shell/about_box.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "app/platform/controls.h"
#include "app/platform/resources.h"

namespace zephol::app {

CAboutBox::CAboutBox(QWidget* parent) : CDialog(parent) {
  InitResources();
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("Zephol"));
  SetClientSizeDu(160, 80);

  auto* icon = new QLabel(this);
  icon->setPixmap(ProgramIcon().pixmap(QSize(32, 32), devicePixelRatioF()));
  Place(icon, 8, 8, 20, 20);

  auto* line = new QLabel(QStringLiteral("xBase table utility"), this);
  line->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  Place(line, 30, 14, 120, 10);

  auto* version = new QLabel(QStringLiteral("Version %1").arg(QStringLiteral(ZEPHOL_VERSION)), this);
  version->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  Place(version, 30, 30, 120, 10);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, 1);
  ok->setDefault(true);
  Place(ok, 60, 56, 40, 14);
  connect(ok, &QPushButton::clicked, this, [this] { EndDialog(1); });
}

}  // namespace zephol::app
