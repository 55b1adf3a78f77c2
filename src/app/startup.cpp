/*
 * Brings the program up, owns its windows and runs the event loop until the main window closes.
 * runZembra first answers help and version requests without a display, then makes the application
 * object, opens the settings store, and hands everything to ZembraWindows in an AppServices. That
 * structure holds references to locals of runZembra, so they must be declared before the windows
 * and outlive them. The command line is judged by answerCommandLine on both paths.
 */
#include "app/startup.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QDir>

#include "app/artwork.h"
#include "app/command_line.h"
#include "app/dialog_runner.h"
#include "app/main_form.h"
#include "app/nfo_display_form.h"
#include "app/progress_form.h"
#include "app/splash_form.h"
#include "app/zembra_application.h"
#include "platform/clock.h"
#include "platform/process_runner.h"
#include "platform/qt/folder_picker.h"
#include "platform/qt/message_box.h"
#include "platform/qt/no_display.h"
#include "platform/qt/shell.h"
#include "platform/registry.h"
#include "settings/option_form.h"
#include "settings/reg_storage.h"

namespace zembra {

bool splashWanted(RegistryStore& store) {
    try {
        Registry registry(store);
        // Only the presence of the value counts: a stored 0 keeps the splash away just as 1 does.
        return registry.openKeyReadOnly(kSettingsKey) &&
               !registry.valueExists(setting::kDontShowSplashScreen.name);
    } catch (...) {
        // A settings problem must not stop the start over a mere splash window.
        return false;
    }
}

ZembraWindows::ZembraWindows(const AppServices& services) {
    // Not a child of the main window: it shows before that exists and outlives its closing.
    splash_ = std::make_unique<TsplashForm>(services.shell, services.messages, services.dialogs);
    // Comes before the other windows are built, so that the user sees something meanwhile.
    if (splashWanted(services.registry)) {
        splash_->showSplash();
    }
    QCoreApplication::setApplicationName("Zembra");

    main_ = std::make_unique<TmainForm>(services);
    options_ =
        std::make_unique<TOptionForm>(services.registry, services.messages, services.folders);
    progress_ = std::make_unique<TprogressForm>();
    nfoDisplay_ = std::make_unique<TnfoDisplayForm>(services.dialogs);
    // The main window gets plain references, so all four must exist by now. Members are destroyed
    // in reverse order, which takes the options, progress and NFO windows away before the main
    // window; its destructor must not use them.
    main_->attachWindows(*splash_, *options_, *progress_, *nfoDisplay_);
}

// Defaulted here and not in the header, where the window classes are only declared: unique_ptr
// needs the complete types to delete them.
ZembraWindows::~ZembraWindows() = default;

namespace {

// --help and --version answer on stdout and need no display; a wrong command line is one
// line on stderr and exit status 2.
std::optional<int> answerCommandLine(const ZembraCommandLine& commandLine) {
    switch (commandLine.action) {
        // An empty result means that the program goes on; a number is the exit status to end with.
        case ZembraCommandLine::Action::Run:
            return std::nullopt;
        case ZembraCommandLine::Action::Help:
        case ZembraCommandLine::Action::Version:
            std::fputs(commandLine.text.toLocal8Bit().constData(), stdout);
            return 0;
        case ZembraCommandLine::Action::Error:
            std::fprintf(stderr, "%s\n", commandLine.text.toLocal8Bit().constData());
            return 2;
    }
    // Reached only by a value without a case above; it counts as a wrong command line.
    return 2;
}

}  // namespace

int runZembra(int argc, char* argv[]) {
    ignoreFileSizeSignal();
    // Before anything changes the working directory: relative folders are the user's.
    const QString startFolder = QDir::currentPath();
    if (asksForHelpOrVersion(argc, argv)) {
        // Needs no display, unlike the full application object. It ends with this block, because
        // Qt allows one application object at a time and the one below may still have to be made.
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName("zembra");
        QCoreApplication::setApplicationVersion(zembraVersionText());
        if (std::optional<int> status = answerCommandLine(
                readZembraCommandLine(QCoreApplication::arguments(), startFolder))) {
            return *status;
        }
    }

    // Exists just while the application object is constructed, the step that needs a display, and
    // is dropped right after.
    std::optional<NoDisplayExit> noDisplay(std::in_place, "zembra");
    ZembraApplication app(argc, argv);
    noDisplay.reset();
    QCoreApplication::setApplicationVersion(zembraVersionText());
    QGuiApplication::setDesktopFileName("org.example.zembra");
    QApplication::setWindowIcon(zembraIcon());
    // Read from Qt's list, from which the application object has by now removed the options meant
    // for Qt itself. Wrong command lines are answered after this.
    ZembraCommandLine commandLine =
        readZembraCommandLine(QCoreApplication::arguments(), startFolder);
    if (std::optional<int> status = answerCommandLine(commandLine)) {
        return *status;
    }
    MessageBoxService messages;
    app.setErrorMessages(&messages);
    DesktopShell shell;
    ModalDialogRunner dialogs;
    DialogFolderPicker folders;
    std::vector<std::string> arguments = std::move(commandLine.arguments);

    // Opened after the message service exists, so that a failure can be shown. The pointer lets
    // the store be made inside the try block and still live until this function returns.
    std::unique_ptr<RegistryStore> store;
    try {
        store = std::make_unique<RegistryStore>(RegistryStore::defaultPath());
    } catch (const std::exception& error) {
        messages.showMessage(error.what());
        return 1;
    }
    const std::filesystem::path programFolder =
        QCoreApplication::applicationDirPath().toStdString();
    // The working folder stays the user's: what lies beside the program is named by
    // programFolder.
    AppServices services{*store,  messages,        folders,       shell,
                         dialogs, Clock::system(), programFolder, std::move(arguments)};
    ZembraWindows windows(services);
    // The program ends with the main window, also when the splash window is still up.
    QApplication::setQuitOnLastWindowClosed(false);
    // With Qt's own quitting turned off, this connection is what ends exec() when the main window
    // closes.
    QObject::connect(&windows.mainForm(), &TmainForm::closed, &app,
                     [] { QCoreApplication::exit(0); });
    windows.mainForm().show();
    return QApplication::exec();
}

}  // namespace zembra
