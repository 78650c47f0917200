#include "app/shell/main_app.h"

#include <QApplication>

#include <new>

#include "app/data/work_area.h"
#include "app/dialogs/index_repair_offer.h"
#include "app/platform/engine_hooks.h"
#include "app/platform/prompts.h"
#include "app/platform/resources.h"
#include "app/shell/main_frame.h"
#include "app/shell/sign_on_box.h"

namespace zephol::app {

CWorkAreaList* g_work_areas = nullptr;

CMainApp::CMainApp() : list_(new (std::nothrow) CWorkAreaList) { g_work_areas = list_.get(); }

CMainApp::~CMainApp() {
  frame_.reset();
  if (g_work_areas == list_.get()) g_work_areas = nullptr;
}

bool CMainApp::InitInstance(bool sign_on) {
  QApplication::setApplicationName(QString::fromLatin1(kProgramName));
  // Where the program remembers window places and the last directory
  // (tests set their own before they start).
  if (QCoreApplication::organizationName().isEmpty()) QCoreApplication::setOrganizationName(QStringLiteral("zephol"));
  QGuiApplication::setDesktopFileName(QStringLiteral("zephol"));
  QApplication::setWindowIcon(ProgramIcon());
  InstallEngineHooks();
  InstallIndexRepairOffer();
  if (!list_) {
    UserPrompts().MessageBox(nullptr, QStringLiteral("Not enough memory to start."), QString(),
                             MB_OK | MB_ICONHAND | MB_SYSTEMMODAL);
    return false;
  }
  frame_ = std::make_unique<CMainFrame>(list_.get());
  if (sign_on) {
    CSignOnBox box;
    box.DoModal();
  }
  frame_->show();
  return true;
}

int CMainApp::ExitInstance() {
  frame_.reset();
  return 0;
}

}  // namespace zephol::app
