// zembra-screenshots DIR: shows every window of the program with sample content on the
// offscreen platform and saves each view as a PNG under DIR. Uses a settings store of its own,
// so the user's settings are neither read nor changed.
#include <cstdio>
#include <functional>

#include <QCommandLineParser>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "app/command_line.h"
#include "app/dialog_runner.h"
#include "app/main_form.h"
#include "app/nfo_display_form.h"
#include "app/progress_form.h"
#include "app/splash_form.h"
#include "app/startup.h"
#include "app/zembra_application.h"
#include "dupe/dupe_tab.h"
#include "info/info_generation.h"
#include "nfoview/nfo_export.h"
#include "nfoview/nfo_viewer_window.h"
#include "packaging/info_settings.h"
#include "packaging/packaging_tab.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/qt/folder_picker.h"
#include "platform/qt/shell.h"
#include "platform/registry.h"
#include "settings/option_form.h"
#include "settings/reg_storage.h"

namespace zembra {
namespace {

// Message boxes would wait for a click nobody can give on the offscreen platform, so texts go to
// stderr and each question is answered with no. Stdout is left to the paths of the saved pictures.
class SilentMessages : public MessageService {
  public:
    void showMessage(const std::string& text) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    bool askYesNo(const std::string&, const std::string&) override { return false; }
};

// Accepts each request and starts nothing, so taking pictures opens no other program.
class NoShell : public Shell {
  public:
    bool execute(const ShellRequest&) override { return true; }
};

// Answers at once instead of opening a picker: a folder request gets its own fallback back, a file
// request counts as cancelled.
class NoFolders : public FolderPicker {
  public:
    std::string selectFolder(const std::string&, const std::string& fallback) override {
        return fallback;
    }
    std::optional<std::string> selectFile(const FileRequest&) override { return std::nullopt; }
};

// Shows a "modal" window without a modal loop and lets the caller photograph it.
class PhotographingRunner : public DialogRunner {
  public:
    // Called while the dialog is visible. It stays set after a run, so takeScreenshots replaces it
    // before each dialog; otherwise the next one would be saved under the former picture's name.
    std::function<void(QDialog&)> onShow;
    // The pending events are handled before the hook, so the dialog is laid out when it is
    // grabbed. The caller then goes on as if the user had dismissed the dialog.
    int run(QDialog& dialog) override {
        dialog.show();
        QCoreApplication::processEvents();
        if (onShow) {
            onShow(dialog);
        }
        dialog.hide();
        return QDialog::Rejected;
    }
};

class Photographer {
  public:
    explicit Photographer(QString folder) : folder_(std::move(folder)) {}

    // A failed save is reported and remembered in ok_, which never returns to true. The callers
    // can therefore ignore the result, go on with the next view and ask ok() once at the end.
    bool take(QWidget& window, const QString& name) {
        // A page switched just before this call still has layout events queued; they must run
        // before the grab.
        QCoreApplication::processEvents();
        const QString path = QDir(folder_).filePath(name + ".png");
        if (!window.grab().save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ok_ = false;
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    }
    bool ok() const { return ok_; }

  private:
    QString folder_;
    bool ok_ = true;
};

// "Folders / Source" -> "folders-source".
QString slug(const QString& caption) {
    QString name;
    // Traced for "Folders / Source": the first space adds '-', then the slash and the second space
    // add nothing because the name already ends with one. Separators in front of the first letter
    // are dropped, so "&Options" gives "options".
    for (QChar c : caption.toLower()) {
        if (c.isLetterOrNumber()) {
            name += c;
        } else if (!name.isEmpty() && !name.endsWith('-')) {
            name += '-';
        }
    }
    return name;
}

// Must run before ZembraWindows is made, since its constructor already reads these settings.
void storeSampleSettings(RegistryStore& store) {
    Registry registry(store);
    registry.openKey(kSettingsKey, true);
    registry.writeString(setting::kCurrentVersion.name, "100");
    // splashWanted looks for this value and finds it, so the splash window stays hidden until
    // takeScreenshots shows it for its own picture.
    registry.writeInteger(setting::kDontShowSplashScreen.name, 1);
    registry.writeString(setting::kPackagedFolder.name, "/home/user/releases");
    registry.writeInteger(setting::kLastArchiver.name, 0);
}

// Tags and notes are set before the two button handlers are called, so that the texts these
// generate can draw on them.
void fillSampleReleaseJob(TmainForm& form) {
    TagRows& tags = form.tags();
    tags.changeTag("release-name", "Some Great Tool Pro v2.10");
    tags.changeTag("disks", "03");
    form.releaseNotesEdit()->setPlainText(
        "Some Great Tool Pro organises your files in one place and keeps them in step "
        "across machines.\n\nThis release adds the new export wizard and fixes the crash on "
        "start-up.");
    form.installNotesEdit()->setPlainText(
        "Unpack all disks into one folder, run setup and enter the serial from the NFO.");
    form.createFileIdDizButtonClick();
    form.createNFOButtonClick();

    PackagingTab& packaging = *form.packagingTab();
    packaging.innerFilesEdit()->setText("vlt-sgtp");
    packaging.outerFilesEdit()->setText("vlt-sg");
    packaging.targetFolderEdit()->setText("Some.Great.Tool.Pro.v2.10-VLT");

    // A finished search, as the dupe worker leaves it.
    QTreeWidget& hits = *form.dupeTab()->dupeListView();
    for (auto [name, date] : {std::pair{"Some.Great.Tool.Pro.v2.00-VLT", "1998-11-02"},
                              std::pair{"Some.Great.Tool.Pro.v1.50-PWA", "1998-06-17"},
                              std::pair{"Some.Great.Tool.v1.0-RZR", "1997-12-30"}}) {
        // The tree takes ownership of the item, so nothing here deletes it.
        hits.addTopLevelItem(new QTreeWidgetItem(QStringList{name, date}));
    }
}

// Returns 1 when the folder cannot be made or when at least one picture could not be saved,
// otherwise 0. One failed picture does not stop the ones after it.
int takeScreenshots(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    // Declared before the store, so it is destroyed after it: the store lets go of its file before
    // the temporary folder is removed.
    QTemporaryDir settingsDir;
    RegistryStore store(settingsDir.filePath("registry.sqlite").toStdString());
    storeSampleSettings(store);

    SilentMessages messages;
    // An exception leaving an event handler is then printed on stderr too, instead of only being
    // logged.
    ZembraApplication::instance()->setErrorMessages(&messages);
    NoShell shell;
    NoFolders folders;
    PhotographingRunner dialogs;
    // A fixed day keeps the date in the views the same on every run, so pictures from different
    // days can be compared.
    FixedClock clock({1998, 12, 21});
    // Holds references to the locals above. They are declared before the windows so that they
    // outlive them.
    AppServices services{store,
                         messages,
                         folders,
                         shell,
                         dialogs,
                         clock,
                         QCoreApplication::applicationDirPath().toStdString(),
                         {"/home/user/src/some-great-tool"}};
    Photographer camera(folder);

    ZembraWindows windows(services);
    TmainForm& form = windows.mainForm();
    form.show();
    form.resize(676, 490);
    fillSampleReleaseJob(form);

    QTabWidget* pages = form.pages();
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        // The number starts at 1 and keeps the files in tab order, also when two captions give the
        // same slug. A first tab called "Folders / Source" would be saved as
        // main-1-folders-source.png.
        camera.take(form, QString("main-%1-%2").arg(i + 1).arg(slug(pages->tabText(i))));
    }

    TOptionForm& options = windows.optionForm();
    options.show();
    // Found by its object name, which must stay "PageControl" in the options dialog. The loop
    // checks the pointer because findChild returns null when no child matches.
    auto* optionPages = options.findChild<QTabWidget*>("PageControl");
    for (int i = 0; optionPages && i < optionPages->count(); ++i) {
        optionPages->setCurrentIndex(i);
        camera.take(options,
                    QString("options-%1-%2").arg(i + 1).arg(slug(optionPages->tabText(i))));
    }
    options.hide();

    TsplashForm& splash = windows.splashForm();
    splash.showSplash();
    camera.take(splash, "splash");
    // Calls the timer's slot directly instead of waiting for the timer, so splash mode is over
    // before the same window is reused as the about box.
    splash.splashTimerTimer();
    dialogs.onShow = [&](QDialog& dialog) { camera.take(dialog, "about"); };
    splash.showAbout();

    TprogressForm& progress = windows.progressForm();
    // The sample values are set inside the hook because showEvent resets the label each time the
    // window is shown. The picture is taken there too, while the button still reads "Cancel";
    // after the hook returns true, FormActivate changes it to "OK".
    progress.setActivationHook([&] {
        progress.progressBar()->setRange(0, 300);
        progress.progressBar()->setValue(140);
        progress.progressLabel()->setText("currently zipping disk vlt-sg02.zip");
        camera.take(progress, "progress");
        return true;
    });
    progress.show();
    // show() has only queued this call, and no event loop is running here to deliver it. Calling
    // it directly runs the hook now; the queued call, which comes due while take() handles events,
    // finds activated_ set and returns without a second run.
    progress.FormActivate();
    progress.hide();

    dialogs.onShow = [&](QDialog& dialog) { camera.take(dialog, "nfo-display"); };
    windows.nfoDisplayForm().showNfo(createNfo(
        cleanNfoPath(form.settings(), form.services().programFolder), form.tags(), {}, {}));

    // The zembra-nfo viewer with the same NFO.
    NfoViewerWindow viewer(
        "tolvane98.nfo - zembra-nfo",
        linesFromCp437(createNfo(cleanNfoPath(form.settings(), form.services().programFolder),
                                 form.tags(), {}, {})),
        "Read as cp437");
    viewer.show();
    camera.take(viewer, "nfo-viewer");

    // Covers all pictures taken above, since each goes through the same camera.
    return camera.ok() ? 0 : 1;
}

}  // namespace
}  // namespace zembra

namespace {

// The scaled pictures: this program again, once per factor, into DIR/scale-125 and so on.
bool takeScaledScreenshots(const QString& folder) {
    bool ok = true;
    // Qt reads the scale factor when the application object is made, so each factor needs a
    // process of its own. A failure is noted and the next factor is still tried.
    for (const char* factor : {"1.25", "2"}) {
        // "1.25" becomes 125 and the folder scale-125; "2" becomes scale-200.
        const QString name = QString("scale-%1").arg(qRound(QString(factor).toDouble() * 100));
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_SCALE_FACTOR", factor);
        run.setProcessEnvironment(environment);
        // The child's picture paths and errors appear in this program's own output.
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        // Without --no-scaled the child would start scaled runs of its own, and those again,
        // without end.
        run.start(QCoreApplication::applicationFilePath(),
                  {"--no-scaled", QDir(folder).filePath(name)});
        // -1 waits without a time limit, as the default of 30 seconds could cut a slow run short.
        // A child that could not be started also fails this first test. The exit code means
        // something only after a normal exit, so it is tested last.
        if (!run.waitForFinished(-1) || run.exitStatus() != QProcess::NormalExit ||
            run.exitCode() != 0) {
            std::fprintf(stderr, "zembra-screenshots: the pictures at %s failed\n", factor);
            ok = false;
        }
    }
    return ok;
}

}  // namespace

// Exit status: 0 when all pictures were saved, 1 when some were not, 2 for a wrong command line.
int main(int argc, char* argv[]) {
    // Must come before the application object, which picks its platform as it is constructed. A
    // platform already set in the environment is kept, and the scaled runs inherit the choice.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    zembra::ZembraApplication app(argc, argv);
    QCoreApplication::setApplicationName("zembra-screenshots");
    QCoreApplication::setApplicationVersion(zembra::zembraVersionText());
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Shows every window of Zembra with sample content on the offscreen platform and saves\n"
        "each as a PNG in DIR, then the same at 125 % and 200 % scaling in DIR/scale-125 and\n"
        "DIR/scale-200. The user's settings are neither read nor changed.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption unscaledOnly("no-scaled", "Only the pictures at the current scale.");
    parser.addOption(unscaledOnly);
    parser.addPositionalArgument("DIR", "The folder for the pictures (made when missing).");
    // parse() only reports what it finds, where process() would end the program itself. That
    // leaves the exit status to this function, but --help and --version must then be answered by
    // hand below.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "zembra-screenshots: %s (see zembra-screenshots --help)\n",
                     qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet("version")) {
        std::printf("zembra-screenshots %s\n", qPrintable(zembra::zembraVersionText()));
        return 0;
    }
    // Checked after --help and --version, which need no DIR.
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr,
                     "zembra-screenshots: give exactly one DIR (see zembra-screenshots --help)\n");
        return 2;
    }
    const QString folder = parser.positionalArguments()[0];
    int status = zembra::takeScreenshots(folder);
    // The scaled runs take place even when the pictures above failed; a failure in either leaves
    // the status at 1.
    if (!parser.isSet(unscaledOnly) && !takeScaledScreenshots(folder)) {
        status = 1;
    }
    return status;
}
