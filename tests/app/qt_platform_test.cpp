/*
 * Checks the Qt side of the platform layer on real widgets: CP437 bytes going into editors and
 * coming out again, a shell that must report failure, and a status label that paints without
 * waiting for the event loop. The editor tests compare CP437 byte strings with the Unicode text
 * the widget holds, which covers both directions of the conversion. The status tests watch a shown
 * label through an event filter that records its text at each paint, so an immediate paint can be
 * told from one made later by the event loop.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <QDir>
#include <QLabel>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include "nfoview/nfo_editor.h"
#include "platform/qt/cp437_editor.h"
#include "platform/qt/label_status_line.h"
#include "platform/qt/shell.h"
#include "platform/qt/status_text.h"
#include "support/test_support.h"

namespace zembra::test {
namespace {

TEST(Cp437Editor, EveryByteComesBackUnchanged) {
    // Every byte but the line ends (and the zero byte, which ends a template) in one line.
    std::string line;
    // The counter is an int so that it can reach 256 and end the loop, which an unsigned char
    // never could.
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
    // Reads the block's own text because toPlainText() turns a no-break space into an ordinary
    // one. 0xFF is the no-break space of CP437 and must arrive as U+00A0, or it could not be told
    // from 0x20 on the way back.
    EXPECT_EQ(editor.document()->findBlockByNumber(2).text(), QString::fromUtf8("╔═╗ \u00a0"));
}

TEST(Cp437Editor, TypedCharactersOutsideCp437BecomeQuestionMarks) {
    QPlainTextEdit editor;
    // The é has the CP437 code 0x82 and the corner has 0xC9, while the euro sign has none and
    // becomes a single question mark. The editor was not prepared by makeCp437Editor(), so the
    // reading side alone does the replacing.
    editor.setPlainText(QString::fromUtf8("caf\u00e9 \u20ac\n\u2554"));
    EXPECT_EQ(cp437Lines(editor), (std::vector<std::string>{"caf\x82 ?", "\xC9"}));
}

TEST(Cp437Editor, FontIsFixedPitchDejaVuSansMonoOf13Pixels) {
    QFont font = cp437Font();
    EXPECT_EQ(font.family(), "DejaVu Sans Mono");
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_TRUE(font.fixedPitch());
}

TEST(Cp437Editor, NfoEditorsKeepTheGridAndEightColumnTabs) {
    NfoEditor editor;
    makeCp437Editor(editor);
    editor.setPlainText(QString::fromUtf8("\t\u2588\nab\tc"));
    EXPECT_EQ(editor.cells().cellSize(), QSize(8, 16));
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
        // Asking for the rectangle makes the layout lay out this block. The editor is never shown
        // here, so lineAt(0) might otherwise have no line to return.
        editor.document()->documentLayout()->blockBoundingRect(block);
        const QTextLine line = block.layout()->lineAt(0);
        // The length counts the block separator, so length - 2 is the position before the last
        // character: 1 in "\t█" and 3 in "ab\tc". Both come right after the tab and must lie at
        // column 8, which is 64 pixels.
        EXPECT_DOUBLE_EQ(line.cursorToX(block.length() - 2) - line.x(), 8 * 8.0)
            << block.text().toStdString();
    }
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
    // Leaves out the last two entries, the empty line and "short". Adding 2 to i instead of
    // subtracting it from size() keeps the unsigned arithmetic from wrapping.
    for (size_t i = 0; i + 2 < shown.size(); ++i) {
        joined += shown[i];
    }
    EXPECT_EQ(joined, paragraph);
}

class DesktopShellTest : public ::testing::Test {
  protected:
    // The requests name their files relative to the current folder, so each test runs inside its
    // own temporary one.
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
    // Without an execute bit the file exists but cannot be run, a different failure from the
    // missing script in the list.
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

// A shown window with a status label whose paints are counted, each with the text it showed.
class StatusLabelTest : public ::testing::Test, public QObject {
  protected:
    void SetUp() override {
        // Created without a parent; adding it to the window's layout makes window_ its owner.
        label_ = new StatusText("Ready...");
        (new QVBoxLayout(&window_))->addWidget(label_);
        window_.resize(300, 60);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        QCoreApplication::processEvents();
        // Installed after the window's first paints are handled, so paintedTexts_ starts out
        // empty.
        label_->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && event->type() == QEvent::Paint) {
            paintedTexts_.push_back(label_->text().toStdString());
        }
        // False passes the event on, so the label still paints itself.
        return false;
    }

    QWidget window_;
    StatusText* label_ = nullptr;
    std::vector<std::string> paintedTexts_;
};

TEST_F(StatusLabelTest, TextIsPaintedAtOnceWhenTheLastImmediatePaintIsOlderThanTheInterval) {
    LabelStatusLine statusLine(*label_);
    // No event is handled from here on, as while the archiver runs.
    statusLine.setStatusText("Running arj.exe to create inner files...");
    EXPECT_EQ(statusLine.statusText(), "Running arj.exe to create inner files...");
    EXPECT_EQ(paintedTexts_, std::vector<std::string>{"Running arj.exe to create inner files..."});

    std::this_thread::sleep_for(LabelStatusLine::kPaintInterval + std::chrono::milliseconds(10));
    statusLine.setStatusText("Ready...");
    EXPECT_EQ(paintedTexts_,
              (std::vector<std::string>{"Running arj.exe to create inner files...", "Ready..."}));
}

TEST_F(StatusLabelTest, ABurstOfTextsIsLeftToTheEventLoopAfterTheFirst) {
    // With an interval of an hour, no slow test machine can let a second immediate paint through.
    LabelStatusLine statusLine(*label_, std::chrono::hours(1));
    statusLine.setStatusText("retrieving hit 1 of 1000 (Release.0000001-VLT)");
    for (int hit = 2; hit <= 1000; ++hit) {
        statusLine.setStatusText("retrieving hit " + std::to_string(hit) + " of 1000 (Release." +
                                 std::to_string(hit) + "-VLT)");
    }
    EXPECT_EQ(paintedTexts_,
              std::vector<std::string>{"retrieving hit 1 of 1000 (Release.0000001-VLT)"});

    // The event loop paints the last text.
    EXPECT_TRUE(QTest::qWaitFor([&] { return paintedTexts_.size() > 1; }));
    EXPECT_EQ(paintedTexts_.back(), "retrieving hit 1000 of 1000 (Release.1000-VLT)");
    EXPECT_EQ(statusLine.statusText(), "retrieving hit 1000 of 1000 (Release.1000-VLT)");
}

}  // namespace
}  // namespace zembra::test
