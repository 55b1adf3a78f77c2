#pragma once

#include <memory>

#include "app/services.h"

namespace zembra {

class RegistryStore;
class TOptionForm;
class TmainForm;
class TnfoDisplayForm;
class TprogressForm;
class TsplashForm;

// True when the settings key exists and holds no "dontShowSplashScreen"; any problem
// reading it means no splash.
bool splashWanted(RegistryStore& store);

// The program's windows, made as the program starts: the splash window (shown now when the
// settings want it), the application title, then the main window, the options dialog, the
// progress window and the NFO display window, in that order. All live until this ends; only
// the main window is for the caller to show.
class ZembraWindows {
  public:
    explicit ZembraWindows(const AppServices& services);
    ~ZembraWindows();
    ZembraWindows(const ZembraWindows&) = delete;
    ZembraWindows& operator=(const ZembraWindows&) = delete;

    TsplashForm& splashForm() { return *splash_; }
    TmainForm& mainForm() { return *main_; }
    TOptionForm& optionForm() { return *options_; }
    TprogressForm& progressForm() { return *progress_; }
    TnfoDisplayForm& nfoDisplayForm() { return *nfoDisplay_; }

  private:
    std::unique_ptr<TsplashForm> splash_;
    std::unique_ptr<TmainForm> main_;
    std::unique_ptr<TOptionForm> options_;
    std::unique_ptr<TprogressForm> progress_;
    std::unique_ptr<TnfoDisplayForm> nfoDisplay_;
};

// The program: the start-up sequence, then the event loop until the program ends.
int runZembra(int argc, char* argv[]);

}  // namespace zembra
