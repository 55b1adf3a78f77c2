/*
 * Runs the command line program as a separate process on small files and checks its exit code,
 * standard output and standard error. The fixture writes the input bytes to a temporary directory,
 * and each test passes the resulting path with its options. Covered are text output in UTF-8, PNG
 * output and the reporting of errors.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>

#include "support/test_support.h"

namespace zembra::test {
namespace {

struct CommandRun {
    int exitCode;
    QByteArray out;
    QByteArray err;
};

// A program that crashed gives -1, which matches no expected exit code. Both output streams are
// read after the process has ended, or after a minute's wait.
CommandRun zembraNfo(const QStringList& arguments) {
    QProcess process;
    process.start(ZEMBRA_NFO, arguments);
    EXPECT_TRUE(process.waitForFinished(60'000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

class NfoCommandTest : public ::testing::Test {
  protected:
    QString file(const char* name, const QByteArray& bytes) {
        const QString path = QString::fromStdString((dir.path() / name).string());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        // The file object closes and flushes when this function returns, so the bytes are on disk
        // before the program starts.
        out.write(bytes);
        return path;
    }
    TempDir dir;
};

TEST_F(NfoCommandTest, TextPrintsUtf8OfEveryDetectedEncoding) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList options;
        QByteArray text;
    };
    // The output has LF line ends and no byte order mark. In the UTF-16 case the bytes 54 25 are
    // U+2554, the corner; the length of 6 is needed because of the zero byte. In the forced case
    // C3 A9 would be a valid UTF-8 é, but the option wins and each byte becomes one CP437
    // character.
    const std::vector<Case> cases{
        {"cp437.nfo", "\xC9\xCD\xBB\r\n\xDB\xB0\r\n", {}, "╔═╗\n█░\n"},
        {"utf8.nfo", "\xE2\x95\x94 caf\xC3\xA9\n", {}, "╔ café\n"},
        {"bom.nfo", "\xEF\xBB\xBFok\n", {}, "ok\n"},
        {"utf16.nfo",
         QByteArray("\xFF\xFE"
                    "a\0\x54%",
                    6),
         {},
         "a╔\n"},
        {"forced.nfo", "caf\xC3\xA9", {"--encoding", "cp437"}, "caf├⌐\n"},
        {"empty.nfo", "", {}, ""},
    };
    for (const Case& c : cases) {
        const CommandRun run =
            zembraNfo(QStringList{"--text"} + c.options + QStringList{file(c.name, c.bytes)});
        EXPECT_EQ(run.exitCode, 0) << c.name << run.err.toStdString();
        EXPECT_EQ(run.out, c.text) << c.name;
    }
}

// An NFO from the internet cannot set the terminal's title, clear it or change its colours:
// control characters print as the CP437 symbols the window draws; --raw keeps them.
TEST_F(NfoCommandTest, TextPrintsControlCharactersAsTheirSymbolsUnlessRaw) {
    const QString nfo = file("controls.nfo", QByteArray("a\x1B]0;owned\x07"
                                                        "b\tc\x1B[2J\r\n"
                                                        "\x7F\x01\r\n",
                                                        23));
    CommandRun run = zembraNfo({"--text", nfo});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Escape becomes a left arrow and the bell a bullet, so the sequences lose their effect but
    // stay readable. The tab and the line ends pass through as they are.
    EXPECT_EQ(run.out, "a\u2190]0;owned\u2022b\tc\u2190[2J\n\u2302\u263A\n");
    run = zembraNfo({"--text", "--raw", nfo});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QByteArray("a\x1B]0;owned\x07"
                                  "b\tc\x1B[2J\n\x7F\x01\n"));
    // UTF-8 with C1 controls: those become U+FFFD.
    run = zembraNfo({"--text", "--encoding", "utf-8",
                     file("c1.nfo",
                          "caf\xC3\xA9 \xC2\x9B"
                          "31m\n")});
    // C2 9B is U+009B, which a terminal may take as the start of a control sequence; the "31m"
    // after it is plain text and stays.
    EXPECT_EQ(run.out, "café \uFFFD31m\n");
    EXPECT_EQ(zembraNfo({"--raw", nfo}).exitCode, 2) << "--raw goes with --text";
}

TEST_F(NfoCommandTest, PngIsTheArtAtOneOrMoreTimesItsSize) {
    const QString nfo = file("art.nfo", "\xDB\xDB\r\n\xC9\xBB\r\n");
    const QString png = QString::fromStdString((dir.path() / "art.png").string());
    ASSERT_EQ(zembraNfo({"--png", png, nfo}).exitCode, 0);
    // Two columns of 8 by two rows of 16 make 16 x 32 pixels, and scale 3 below makes 48 x 96. The
    // first cell is a full block, so its corner pixel shows the text colour.
    EXPECT_EQ(QImage(png).size(), QSize(16, 32));
    EXPECT_EQ(QImage(png).pixelColor(0, 0), QColor(0xAA, 0xAA, 0xAA));
    ASSERT_EQ(zembraNfo({"--png", png, "--scale", "3", nfo}).exitCode, 0);
    EXPECT_EQ(QImage(png).size(), QSize(48, 96));
}

TEST_F(NfoCommandTest, WrongCommandLinesAndUnreadableFilesAreReported) {
    const QString nfo = file("a.nfo", "a");
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* message;
    };
    // Exit code 2 means the command line was wrong, 1 that a file could not be read or written.
    // The message is looked for on standard error, while the help further down goes to standard
    // output.
    const std::vector<Case> cases{
        {{}, 2, "no FILE given"},
        {{"--bogus", nfo}, 2, "bogus"},
        {{"--text", nfo, nfo}, 2, "exactly one FILE"},
        {{"--png", "x.png", "--scale", "0", nfo}, 2, "--scale"},
        {{"--text", "--encoding", "latin9", nfo}, 2, "unknown encoding"},
        {{"--text", QString::fromStdString((dir.path() / "missing.nfo").string())},
         1,
         "cannot read"},
        {{"--png", QString::fromStdString((dir.path() / "no/dir/x.png").string()), nfo},
         1,
         "Cannot write"},
    };
    for (const Case& c : cases) {
        const CommandRun run = zembraNfo(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    }
    const CommandRun help = zembraNfo({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--png")) << help.out.toStdString();
    EXPECT_TRUE(zembraNfo({"--version"}).out.startsWith("zembra-nfo "));
}

}  // namespace
}  // namespace zembra::test
