// zembra-screenshots DIR: shows every window of the program with sample content on the
// offscreen platform and saves each view as a PNG under DIR. Uses a settings store of its own,
// so the user's settings are neither read nor changed.
#include <cstdio>
#include <functional>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "app/dialog_runner.h"
#include "app/main_form.h"
#include "app/nfo_display_form.h"
#include "app/progress_form.h"
#include "app/splash_form.h"
#include "app/startup.h"
#include "app/zembra_application.h"
#include "dupe/dupe_tab.h"
#include "info/info_generation.h"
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

class SilentMessages : public MessageService {
  public:
    void showMessage(const std::string& text) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    bool askYesNo(const std::string&, const std::string&) override { return false; }
};

class NoShell : public Shell {
  public:
    bool execute(const ShellRequest&) override { return true; }
};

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
    std::function<void(QDialog&)> onShow;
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

    bool take(QWidget& window, const QString& name) {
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
    for (QChar c : caption.toLower()) {
        if (c.isLetterOrNumber()) {
            name += c;
        } else if (!name.isEmpty() && !name.endsWith('-')) {
            name += '-';
        }
    }
    return name;
}

void storeSampleSettings(RegistryStore& store) {
    Registry registry(store);
    registry.openKey(kSettingsKey, true);
    registry.writeString(setting::kCurrentVersion.name, "100");
    registry.writeInteger(setting::kDontShowSplashScreen.name, 1);
    registry.writeString(setting::kPackagedFolder.name, "/home/user/releases");
    registry.writeInteger(setting::kLastArchiver.name, 0);
}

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
        hits.addTopLevelItem(new QTreeWidgetItem(QStringList{name, date}));
    }
}

int takeScreenshots(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    QTemporaryDir settingsDir;
    RegistryStore store(settingsDir.filePath("registry.sqlite").toStdString());
    storeSampleSettings(store);

    SilentMessages messages;
    ZembraApplication::instance()->setErrorMessages(&messages);
    NoShell shell;
    NoFolders folders;
    PhotographingRunner dialogs;
    FixedClock clock({1998, 12, 21});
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
        camera.take(form, QString("main-%1-%2").arg(i + 1).arg(slug(pages->tabText(i))));
    }

    TOptionForm& options = windows.optionForm();
    options.show();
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
    splash.splashTimerTimer();
    dialogs.onShow = [&](QDialog& dialog) { camera.take(dialog, "about"); };
    splash.showAbout();

    TprogressForm& progress = windows.progressForm();
    progress.setActivationHook([&] {
        progress.progressBar()->setRange(0, 300);
        progress.progressBar()->setValue(140);
        progress.progressLabel()->setText("currently zipping disk vlt-sg02.zip");
        camera.take(progress, "progress");
        return true;
    });
    progress.show();
    progress.FormActivate();
    progress.hide();

    dialogs.onShow = [&](QDialog& dialog) { camera.take(dialog, "nfo-display"); };
    windows.nfoDisplayForm().showNfo(
        createNfo(form.settings(), form.services().programFolder, form.tags(), {}, {}));

    return camera.ok() ? 0 : 1;
}

}  // namespace
}  // namespace zembra

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    zembra::ZembraApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: zembra-screenshots DIR\n");
        return 2;
    }
    return zembra::takeScreenshots(arguments[1]);
}
