/*
 * Runs the shortcut script as a separate process and checks its exit code, the path it prints and
 * the launcher it writes. run() points the home, data and desktop folders into the test's
 * temporary folder, so the expected paths are known and the user's own desktop is not used.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QProcess>
#include <QStandardPaths>

#include "support/test_support.h"

namespace zembra::test {
namespace {

namespace fs = std::filesystem;

// Runs the shipped "Create Shortcut.sh" from a copy in a folder whose name needs quoting,
// with the desktop and data folders in the test's own folder.
class ShortcutScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(programFolder);
        fs::copy_file(programDir() / "Create Shortcut.sh", programFolder / "Create Shortcut.sh");
    }

    int run(const QString& place, QString* output = nullptr) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", QString::fromStdString(dir.path().string()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
        environment.insert("XDG_DESKTOP_DIR", QString::fromStdString((dir / "My Desk").string()));
        process.setProcessEnvironment(environment);
        // The program and its argument are passed separately, with no shell between, so the
        // spaces, quotes and dollar sign of the folder name reach the system unchanged.
        process.start(QString::fromStdString((programFolder / "Create Shortcut.sh").string()),
                      {place});
        process.waitForFinished(-1);
        if (output) {
            *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        }
        // A crash gives -1, which cannot be mistaken for the script's own codes such as 0 or 2.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    TempDir dir;
    // Built from dir, so it has to be declared after it.
    const fs::path programFolder = dir / "my \"tools\" $HOME";
};

TEST_F(ShortcutScriptTest, WritesALauncherForEachPlace) {
    const std::vector<std::pair<QString, fs::path>> places{
        {"Desktop", dir / "My Desk" / "zembra.desktop"},
        {"Startmenu", dir / "data" / "applications" / "zembra.desktop"},
        {"Programs", dir / "data" / "applications" / "zembra" / "zembra.desktop"},
    };
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    for (const auto& [place, launcher] : places) {
        SCOPED_TRACE(place.toStdString());
        QString output;
        ASSERT_EQ(run(place, &output), 0);
        EXPECT_EQ(output.toStdString(), launcher.string());
        ASSERT_TRUE(fs::exists(launcher));
        EXPECT_NE(fs::status(launcher).permissions() & fs::perms::owner_exec, fs::perms::none);
        const std::string entry = readFile(launcher);
        // In the file the folder reads my \\"tools\\" \\$HOME. Quotes and dollar signs get one
        // backslash inside a quoted Exec argument, and the desktop entry format wants that
        // backslash doubled because it also unescapes the value as a string.
        EXPECT_NE(entry.find("Exec=\"" + dir.path().string() +
                             "/my \\\\\"tools\\\\\" \\\\$HOME/zembra\"\n"),
                  std::string::npos)
            << entry;
        // The validator is optional; on a machine without it the checks above still run.
        if (!validator.isEmpty()) {
            EXPECT_EQ(QProcess::execute(validator, {QString::fromStdString(launcher.string())}), 0);
        }
    }
}

TEST_F(ShortcutScriptTest, RefusesAnUnknownPlace) {
    EXPECT_EQ(run("Elsewhere"), 2);
    // SetUp() does not create this folder, so its absence shows that the script gave up before
    // making anything.
    EXPECT_FALSE(fs::exists(dir / "My Desk"));
}

}  // namespace
}  // namespace zembra::test
