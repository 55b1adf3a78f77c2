#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QPlainTextEdit>
#include <QTextBlock>

#include "platform/qt/cp437_editor.h"
#include "platform/qt/shell.h"
#include "support/test_support.h"

namespace zembra::test {
namespace {

TEST(Cp437Editor, EveryByteComesBackUnchanged) {
    // Every byte but the line ends (and the zero byte, which ends a template) in one line.
    std::string line;
    for (int byte = 1; byte < 256; ++byte) {
        if (byte != '\n' && byte != '\r') {
            line += static_cast<char>(byte);
        }
    }
    const std::vector<std::string> lines{line, "", "\xC9\xCD\xBB \xFF"};
    QPlainTextEdit editor;
    makeCp437Editor(editor);
    setCp437Lines(editor, lines);
    EXPECT_EQ(cp437Lines(editor), lines);
    EXPECT_EQ(editor.document()->findBlockByNumber(2).text(), QString::fromUtf8("╔═╗ \u00a0"));
}

TEST(Cp437Editor, TypedCharactersOutsideCp437BecomeQuestionMarks) {
    QPlainTextEdit editor;
    editor.setPlainText(QString::fromUtf8("caf\u00e9 \u20ac\n\u2554"));
    EXPECT_EQ(cp437Lines(editor), (std::vector<std::string>{"caf\x82 ?", "\xC9"}));
}

TEST(Cp437Editor, FontIsFixedPitchDejaVuSansMonoOf13Pixels) {
    QFont font = cp437Font();
    EXPECT_EQ(font.family(), "DejaVu Sans Mono");
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_TRUE(font.fixedPitch());
}

TEST(Cp437Editor, DisplayedLinesFollowTheWrapping) {
    QPlainTextEdit editor;
    editor.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor.resize(200, 300);
    editor.show();
    const std::string paragraph =
        "The quick brown fox jumps over the lazy dog and runs far away into the woods \u00e9";
    editor.setPlainText(QString::fromStdString(paragraph + "\n\nshort"));

    std::vector<std::string> shown = displayedLines(editor);
    ASSERT_GT(shown.size(), 3u) << "the paragraph wraps into several lines";
    EXPECT_EQ(shown[shown.size() - 2], "");
    EXPECT_EQ(shown.back(), "short");
    std::string joined;
    for (size_t i = 0; i + 2 < shown.size(); ++i) {
        joined += shown[i];
    }
    EXPECT_EQ(joined, paragraph);
}

class DesktopShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir.path().string()));
    }
    void TearDown() override { QDir::setCurrent(previous); }

    TempDir dir;
    QString previous;
    DesktopShell shell;
};

TEST_F(DesktopShellTest, ReportsFailureForWhatCannotBeOpenedOrRun) {
    writeFile(dir / "not-a-program.sh", "#!/bin/sh\n");
    chmod((dir / "not-a-program.sh").c_str(), 0644);
    const std::vector<ShellRequest> failing{
        {ShellRequest::Verb::Open, "", ""},
        {ShellRequest::Verb::Open, "Create Shortcut.sh", "Desktop"},  // missing
        {ShellRequest::Verb::Open, "not-a-program.sh", "Desktop"},    // not executable
        {ShellRequest::Verb::Explore, "no such folder", ""},
        {ShellRequest::Verb::Explore, "", ""},
    };
    for (const ShellRequest& request : failing) {
        EXPECT_FALSE(shell.execute(request)) << request.file;
    }
}

}  // namespace
}  // namespace zembra::test
