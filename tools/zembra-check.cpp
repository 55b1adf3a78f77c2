// zembra-check: audits release folders as a site's checker would, by Zembra's release rules.

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "platform/path_parts.h"
#include "platform/registry.h"
#include "release_check/release_check.h"
#include "release_check/zip_inflate_check.h"
#include "settings/reg_storage.h"

namespace {

using namespace zembra::release_check;

// A clean template is a few KB.
constexpr std::size_t kMaxTemplateBytes = 1024 * 1024;

// The additional file's name as zembra-pack and the window pack it: the file-name part of the
// setting otherFile; empty when there is none.
std::string additionalFromSettings(const std::string& settingsFile) {
    zembra::RegistryStore store(settingsFile);
    zembra::TRegStorage settings(store);
    return zembra::fileNamePart(settings.read(zembra::setting::kOtherFile));
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Checks release folders: every ZIP is tested with zlib, the ZIP names, the archive "
        "volumes, file_id.diz, the NFO, any SFV file and every other file in the folder are "
        "checked "
        "against the release rules.\n"
        "Prints one line per finding (error|warning FILE: MESSAGE, control characters shown "
        "as \\x1b, \\n), then a summary.\n"
        "Exit status: 0 no errors, 1 errors found, 2 wrong command line.",
        "zembra-check"};
    zembra::cli::configure(app, "zembra-check");
    std::vector<std::string> folders;
    bool json = false;
    // Both stay unset unless given, and the code after the parse relies on that to choose between
    // the command line, a named store and the default one.
    std::optional<std::string> additional;
    std::optional<std::string> settingsFile;
    bool dosNames = false;
    std::vector<std::string> tagTexts;
    std::vector<std::string> templatePaths;
    app.add_option("FOLDER", folders, "release folders to check")->required();
    app.add_flag("--json", json, "print the findings as JSON");
    app.add_option("--additional", additional,
                   "the name of the release's additional file (never taken for the NFO); "
                   "default: the file name of the settings' additional file (otherFile)");
    app.add_option("--settings-file", settingsFile,
                   "read the additional file from this settings store instead of "
                   "$ZEMBRA_REGISTRY_FILE or, without it, "
                   "$XDG_CONFIG_HOME/zembra/registry.sqlite (~/.config/zembra/registry.sqlite)");
    app.add_flag("--dos-names", dosNames, "also warn about names that are not 8.3");
    app.add_option("--tag", tagTexts,
                   "NAME=VALUE, a tag the release was made with (repeat, in grid order); with "
                   "--template, values cut short by their placeholder are reported");
    app.add_option("--template", templatePaths,
                   "a clean template the release was made from (file_id.diz or an NFO)")
        ->check(CLI::ExistingFile);
    if (std::optional<int> status = zembra::cli::parse(app, argc, argv)) {
        return *status;
    }

    ReleaseCheckOptions options;
    options.dosNames = dosNames;
    // A name given on the command line wins, and the settings store is then not opened at all.
    if (additional) {
        options.additionalFileName = *additional;
    } else {
        const std::string store = settingsFile.value_or(zembra::RegistryStore::defaultPath());
        std::error_code error;
        // Only a store named with --settings-file has to exist. A missing default store is normal
        // and leaves the additional file's name as ReleaseCheckOptions sets it. The error_code
        // overloads keep a failing lookup from throwing.
        if (settingsFile && !std::filesystem::is_regular_file(store, error)) {
            std::cerr << "zembra-check: the settings file " << store << " does not exist\n";
            return 2;
        }
        if (std::filesystem::exists(store, error)) {
            // Settings that cannot be read end with 2, because 1 would tell the caller that the
            // check ran and found errors.
            try {
                options.additionalFileName = additionalFromSettings(store);
            } catch (const zembra::Error& e) {
                std::cerr << "zembra-check: " << e.what() << "\n";
                return 2;
            }
        }
    }
    // options.tags is set only when a tag or a template was given, so a plain check runs without
    // any tag input.
    if (!tagTexts.empty() || !templatePaths.empty()) {
        TagInput input;
        for (const std::string& text : tagTexts) {
            // Splits at the first equals sign, so "Note=a=b" gives the name "Note" and the value
            // "a=b". "Note=" is accepted with an empty value, while "=a" is refused for its
            // missing name. The pairs keep the order of the command line.
            const std::size_t equals = text.find('=');
            if (equals == std::string::npos || equals == 0) {
                return zembra::cli::usageError("zembra-check",
                                               "--tag " + text + " is not NAME=VALUE");
            }
            input.tags.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        }
        for (const std::string& path : templatePaths) {
            std::string error;
            const std::optional<std::string> bytes =
                readRegularFile(path, kMaxTemplateBytes, error);
            // An unreadable template ends the run before any folder is checked, since the tag
            // values could not be compared without it.
            if (!bytes) {
                std::cerr << "zembra-check: cannot read the template " << path << ": " << error
                          << "\n";
                return 2;
            }
            TagInput::Template clean;
            clean.fileName = zembra::fileNamePart(path);
            clean.bytes = *bytes;
            // The length is tested first because size() is unsigned: for a name of three
            // characters, size() - 4 would wrap to a huge position and compare would throw. The
            // suffix alone decides, so any name ending in ".diz" is handled as a file_id.diz
            // template.
            clean.fileIdDiz = clean.fileName.size() >= 4 &&
                              clean.fileName.compare(clean.fileName.size() - 4, 4, ".diz") == 0;
            input.templates.push_back(std::move(clean));
        }
        options.tags = std::move(input);
    }

    int errors = 0;
    int warnings = 0;
    std::vector<ReleaseReport> reports;
    // All folders are checked before anything is printed. The totals cover every folder, and they
    // decide the exit status as well as the last JSON fields.
    for (const std::string& folder : folders) {
        reports.push_back(checkReleaseFolder(folder, options));
        errors += reports.back().errors();
        warnings += reports.back().warnings();
    }

    if (json) {
        std::cout << "{\"folders\":[";
        for (std::size_t r = 0; r < reports.size(); ++r) {
            const ReleaseReport& report = reports[r];
            // The comma goes before each element except the first, so a list of one or none needs
            // no special case. The folder name passes through jsonString because a path may hold
            // quotes or control characters.
            std::cout << (r ? "," : "") << "{\"folder\":" << jsonString(report.folder)
                      << ",\"zips\":" << report.zipCount << ",\"errors\":" << report.errors()
                      << ",\"warnings\":" << report.warnings() << ",\"findings\":[";
            for (std::size_t i = 0; i < report.findings.size(); ++i) {
                std::cout << (i ? "," : "") << findingToJson(report.findings[i]);
            }
            std::cout << "]}";
        }
        std::cout << "],\"errors\":" << errors << ",\"warnings\":" << warnings << "}\n";
    } else {
        // Two passes, so that with several folders the findings come first and the summaries stand
        // together at the end.
        for (const ReleaseReport& report : reports) {
            for (const Finding& finding : report.findings) {
                std::cout << formatFinding(finding) << "\n";
            }
        }
        for (const ReleaseReport& report : reports) {
            std::cout << escapeControls(report.folder) << ": " << report.zipCount << " ZIP"
                      << (report.zipCount == 1 ? "" : "s") << ", " << summaryText(report.findings)
                      << "\n";
        }
    }
    // Warnings do not count here: a run with three warnings and no error ends with 0, and one
    // error in any folder makes it 1.
    return errors > 0 ? 1 : 0;
}
