#include "cli/command_line.h"

#include <cstdio>
#include <iostream>

namespace zembra::cli {

namespace {

constexpr const char* kCopyright = "Copyright (C) 2026-2027 The Zembra developers";

// What CLI11 says, in the one wording: the unknown option first (CLI11 checks the required
// arguments before it looks at the extras, so "FOLDER is required" would hide "--bogus").
std::string wording(const CLI::App& app, const CLI::ParseError& error) {
    const std::vector<std::string> extras = app.remaining();
    for (const std::string& extra : extras) {
        if (extra.size() > 1 && extra[0] == '-') {
            return unknownOptionMessage(extra);
        }
    }
    if (!extras.empty()) {
        return (app.get_subcommands({}).empty() ? "unexpected argument '" : "unknown command '") +
               extras.front() + "'";
    }
    std::string message = error.what();
    if (!message.empty() && message.back() == '\n') {
        message.pop_back();
    }
    return message;
}

}  // namespace

std::string versionText(std::string_view program) {
    return std::string(program) + " " + ZEMBRA_VERSION + "\n" + kCopyright +
           "\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string usageErrorText(std::string_view program, std::string_view message) {
    return std::string(program) + ": " + std::string(message) + "\nTry '" + std::string(program) +
           " --help' for more information.\n";
}

int usageError(std::string_view program, std::string_view message) {
    std::fputs(usageErrorText(program, message).c_str(), stderr);
    return kUsageStatus;
}

std::string unknownOptionMessage(std::string_view option) {
    return "unrecognized option '" + std::string(option) + "'";
}

void configure(CLI::App& app, std::string_view program) {
    app.name(std::string(program));
    app.set_help_flag("-h,--help", "print this help and exit");
    // CLI11 prints the flag's text as it stands; the last line break comes from its exit().
    std::string version = versionText(program);
    version.pop_back();
    app.set_version_flag("--version", version, "print the version and exit");
    auto formatter = std::make_shared<CLI::Formatter>();
    formatter->column_width(28);
    formatter->label("OPTIONS", "options");
    app.formatter(formatter);
}

std::optional<Answer> parseToAnswer(CLI::App& app, int argc, const char* const* argv) {
    // CLI11 takes "--help=x" for --help; a flag with a value is a mistake. So is one for a
    // flag that refuses a value (disable_flag_override), said in the same words.
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") {
            break;
        }
        const size_t equals = word.find('=');
        if (!word.starts_with("--") || equals == std::string_view::npos) {
            continue;
        }
        const std::string flag(word.substr(0, equals));
        const CLI::Option* option = app.get_option_no_throw(flag);
        if (flag == "--help" || flag == "--version" ||
            (option && option->get_disable_flag_override())) {
            return Answer{kUsageStatus, "",
                          usageErrorText(app.get_name(), "option '" + flag + "' takes no value")};
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return Answer{0, app.help(), ""};
    } catch (const CLI::CallForAllHelp&) {
        return Answer{0, app.help("", CLI::AppFormatMode::All), ""};
    } catch (const CLI::CallForVersion& version) {
        return Answer{0, std::string(version.what()) + "\n", ""};
    } catch (const CLI::ParseError& error) {
        return Answer{kUsageStatus, "", usageErrorText(app.get_name(), wording(app, error))};
    }
    return std::nullopt;
}

std::optional<int> parse(CLI::App& app, int argc, const char* const* argv) {
    const std::optional<Answer> answer = parseToAnswer(app, argc, argv);
    if (!answer) {
        return std::nullopt;
    }
    std::cout << answer->output << std::flush;
    std::cerr << answer->error << std::flush;
    return answer->status;
}

}  // namespace zembra::cli
