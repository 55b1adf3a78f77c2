#include "app/command_line.h"

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "platform/qt/window_placement.h"

namespace zembra {
namespace {

using Action = ZembraCommandLine::Action;

// Takes the list by value: prepending the program name must not change the caller's table row,
// which is joined again for the failure text.
ZembraCommandLine read(QStringList arguments) {
    arguments.prepend("zembra");
    return readZembraCommandLine(arguments, "/home/user/work");
}

TEST(ZembraCommandLine, FoldersBecomeAbsoluteAgainstTheStartFolder) {
    // "--" ends the options, so "-dash" after it is a folder name. "../other/" loses both its
    // parent step and its trailing slash.
    const struct {
        QStringList arguments;
        std::vector<std::string> folders;
    } cases[] = {
        {{"src folder"}, {"/home/user/work/src folder"}},
        {{"."}, {"/home/user/work"}},
        {{"../other/"}, {"/home/user/other"}},
        {{"/abs/path"}, {"/abs/path"}},
        {{"--", "-dash"}, {"/home/user/work/-dash"}},
        {{"a", "b"}, {"/home/user/work/a", "/home/user/work/b"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        ZembraCommandLine line = read(c.arguments);
        EXPECT_EQ(line.action, Action::Run) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(line.arguments, c.folders) << c.arguments.join(' ').toStdString();
    }
}

TEST(ZembraCommandLine, HelpVersionAndAWrongOption) {
    ZembraCommandLine help = read({"--help"});
    EXPECT_EQ(help.action, Action::Help);
    EXPECT_TRUE(help.text.contains("FOLDER")) << help.text.toStdString();
    EXPECT_TRUE(help.arguments.empty()) << "--help is not a source folder";

    ZembraCommandLine version = read({"--version"});
    EXPECT_EQ(version.action, Action::Version);
    EXPECT_TRUE(version.text.startsWith("zembra " + zembraVersionText() + "\nCopyright (C) "))
        << version.text.toStdString();
    EXPECT_TRUE(version.text.contains("\nLicense GPLv3+")) << version.text.toStdString();

    // The tools' one wording: the option named, then where the help is.
    ZembraCommandLine wrong = read({"--bogus"});
    EXPECT_EQ(wrong.action, Action::Error);
    EXPECT_EQ(wrong.text,
              "zembra: unrecognized option '--bogus'\n"
              "Try 'zembra --help' for more information.");
    EXPECT_TRUE(help.text.startsWith("Usage: zembra ")) << help.text.toStdString();
    EXPECT_EQ(read({"-v"}).action, Action::Error) << "-v is no tool's version";
    for (const QStringList& arguments :
         {QStringList{"--help=x"}, QStringList{"--version=1"}, QStringList{"-x", "folder"}}) {
        const ZembraCommandLine line = read(arguments);
        EXPECT_EQ(line.action, Action::Error) << arguments.join(' ').toStdString();
        EXPECT_TRUE(line.text.endsWith("\nTry 'zembra --help' for more information."))
            << line.text.toStdString();
        EXPECT_TRUE(line.arguments.empty()) << arguments.join(' ').toStdString();
    }

    // The help is laid out as every tool's: the same lines for the options they share.
    CLI::App tool("A tool.");
    cli::configure(tool, "zembra");
    const std::string toolHelp = tool.help();
    for (const char* option : {"-h,--help", "--version"}) {
        const size_t at = toolHelp.find(std::string("  ") + option);
        ASSERT_NE(at, std::string::npos) << toolHelp;
        const std::string line = toolHelp.substr(at, toolHelp.find('\n', at) - at);
        EXPECT_TRUE(help.text.toStdString().find(line + "\n") != std::string::npos)
            << line << "\n"
            << help.text.toStdString();
    }

    char program[] = "zembra";
    char helpOption[] = "--help";
    char end[] = "--";
    char* asking[] = {program, helpOption};
    char* folder[] = {program, end, helpOption};
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    char* qtOption[] = {program, platform, offscreen};
    EXPECT_FALSE(asksForHelpOrVersion(3, qtOption));
    EXPECT_TRUE(asksForHelpOrVersion(2, asking));
    EXPECT_FALSE(asksForHelpOrVersion(3, folder));
}

TEST(WindowPlacement, AWindowOffEveryScreenComesBackOntoTheNearest) {
    const QList<QRect> screens = {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)};
    const QMargins frame(1, 20, 1, 1);
    const struct {
        QRect client;
        QRect placed;
    } cases[] = {
        // On a screen: kept, also when partly off it.
        {{100, 120, 676, 490}, {100, 120, 676, 490}},
        {{1000, 300, 676, 490}, {1000, 300, 676, 490}},
        {{-600, 300, 676, 490}, {-600, 300, 676, 490}},
        // Title bar above the screen: moved down so that the frame starts at the top.
        {{100, 5, 676, 490}, {100, 20, 676, 490}},
        // Far off: onto the nearest screen, inside it.
        {{-3000, -2000, 676, 490}, {1, 20, 676, 490}},
        {{5000, 200, 676, 490}, {3200 - 677, 200, 676, 490}},
        // Larger than the screen: shrunk to fit, frame included.
        {{-5000, 0, 4000, 3000}, {1, 20, 1278, 1003}},
        // On a screen but larger than it (a size stored at a smaller scale): shrunk to that
        // screen and moved inside it.
        {{100, 120, 1600, 1200}, {1, 20, 1278, 1003}},
        {{1400, 50, 2000, 600}, {1281, 50, 1918, 600}},
        {{1400, 50, 800, 1200}, {1400, 20, 800, 1059}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(onNearestScreen(c.client, frame, screens), c.placed)
            << c.client.x() << "," << c.client.y();
    }
}

}  // namespace
}  // namespace zembra
