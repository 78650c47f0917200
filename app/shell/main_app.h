// The application object: owns the one work area list for the whole run
// and starts the program (sign-on picture, main window).
#pragma once

#include <memory>

namespace zephol::app {

class CMainFrame;
class CWorkAreaList;

// The program's one work area list; null only if it could not be made.
extern CWorkAreaList* g_work_areas;

class CMainApp {
 public:
  CMainApp();
  ~CMainApp();
  CMainApp(const CMainApp&) = delete;
  CMainApp& operator=(const CMainApp&) = delete;

  // Creates the main window, shows the sign-on picture (unless
  // `sign_on` is false), installs the engine's hooks and shows the main
  // window. False when the program cannot run.
  bool InitInstance(bool sign_on = true);
  int ExitInstance();

  CMainFrame* main_frame() const { return frame_.get(); }

 private:
  std::unique_ptr<CWorkAreaList> list_;
  std::unique_ptr<CMainFrame> frame_;
};

}  // namespace zephol::app
