#include "packaging/run_refusals.h"

#include <filesystem>

#include "archivers/archiver_compression.h"
#include "packaging/command_line_names.h"
#include "packaging/release_paths.h"
#include "packaging/release_plan.h"
#include "release_check/job_files.h"
#include "release_check/sfv.h"

namespace zembra {

namespace fs = std::filesystem;

namespace {

bool holdsControlCharacter(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

// Why a folder named by a field cannot be used, or empty text.
std::string folderRefusal(const std::string& what, const std::string& folder) {
    // Without its trailing "/", so that a file is found as a file.
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        return "The " + what + " " + folder + " does not exist.";
    }
    if (!fs::is_directory(status)) {
        return "The " + what + " " + folder + " is not a folder.";
    }
    return {};
}

// The path with its links resolved as far as it exists, without a trailing "/".
fs::path resolved(const std::string& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(fs::path(path), error);
    if (error) {
        canonical = fs::path(path).lexically_normal();
    }
    std::string text = canonical.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

bool isWithin(const fs::path& inner, const fs::path& outer) {
    const std::string in = inner.string();
    const std::string out = outer.string();
    return in.size() > out.size() && in.starts_with(out) && (out == "/" || in[out.size()] == '/');
}

std::string targetSourceRefusal(const ReleasePlan& plan) {
    const fs::path target = resolved(plan.targetDirectory);
    const fs::path source = resolved(plan.sourceFolder);
    if (target == source) {
        return "The target directory " + plan.targetDirectory +
               " is the source folder: the release would pack itself and remove source files. "
               "Choose another target folder.";
    }
    if (isWithin(target, source)) {
        return "The target directory " + plan.targetDirectory + " lies inside the source folder " +
               plan.sourceFolder +
               ": the release would pack itself. Choose a base folder "
               "outside the source folder.";
    }
    if (isWithin(source, target)) {
        return "The target directory " + plan.targetDirectory + " holds the source folder " +
               plan.sourceFolder +
               ": removing the earlier release could remove source files. "
               "Choose another target folder.";
    }
    return {};
}

std::string additionalFileRefusal(const ReleasePlan& plan) {
    if (plan.additionalFile.empty()) {
        return {};
    }
    const std::string name = fileNamePart(plan.additionalFile);
    auto refusal = [&](const std::string& like) {
        return "The additional file " + plan.additionalFile + " is named like " + like +
               ": in every ZIP it would take that file's place. Rename it, or choose another "
               "additional file.";
    };
    if (name == fileNamePart(plan.nfoFile)) {
        return refusal("the NFO (" + name + ")");
    }
    if (name == fileNamePart(plan.fileIdDizFile)) {
        return refusal("the file_id.diz (" + name + ")");
    }
    if (plan.archiver) {
        const release_check::ReleaseFileNames release{volumeNamingOf(*plan.archiver),
                                                      plan.innerName, plan.outerName};
        if (release_check::jobFileKind(name, release) == release_check::JobFileKind::Volume) {
            return refusal("a volume of the inner package (" + name + ")");
        }
    }
    return {};
}

// A folder (or anything but a file) where the release writes a file: the run could neither
// replace nor remove it.
std::string nameTakenRefusal(const ReleasePlan& plan) {
    if (!plan.archiver) {
        return {};
    }
    const release_check::ReleaseFileNames release{volumeNamingOf(*plan.archiver), plan.innerName,
                                                  plan.outerName};
    std::error_code error;
    for (fs::directory_iterator it(plan.targetDirectory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (it->is_regular_file(typeError) || name == release_check::kWorkFolderName) {
            continue;
        }
        const release_check::JobFileKind kind = release_check::jobFileKind(name, release);
        if (kind != release_check::JobFileKind::None) {
            return "The target directory " + plan.targetDirectory + " holds " + name +
                   ", which is not a file; the release writes a file of that name. Move it "
                   "away first.";
        }
    }
    return {};
}

}  // namespace

std::string targetFolderNameRefusal(std::string_view name) {
    if (name.find('/') != std::string_view::npos || name == "." || name == ".." ||
        holdsControlCharacter(name)) {
        return "The target folder must be one folder name inside the base folder, without \"/\" "
               "or control characters, and not \".\" or \"..\": \"" +
               std::string(name) + "\"";
    }
    return {};
}

std::string otherOptionsRefusal(std::string_view options) {
    std::size_t quotes = 0;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i] == '"') {
            ++quotes;
            if (i > 0 && options[i - 1] == '\\') {
                return "The other options hold \\\", which the archiver's command line would "
                       "read as a quote inside a word: " +
                       std::string(options);
            }
        }
    }
    if (quotes % 2 != 0) {
        return "The other options hold a double quote (\") without its pair, which would glue "
               "the archive path into one word with them: " +
               std::string(options);
    }
    if (holdsControlCharacter(options)) {
        return "The other options hold a control character: " + std::string(options);
    }
    for (const std::string& word : optionWords(std::string(options))) {
        if (word.starts_with("-") && word.size() > 1) {
            continue;
        }
        if (word.starts_with("/")) {
            return "The other options hold \"" + word +
                   "\", which the archiver here takes as a file to pack, not as a switch: "
                   "switches begin with \"-\".";
        }
        return "The other options hold \"" + word +
               "\", which is not a switch of the archiver (switches begin with \"-\"); it would "
               "be taken as the archive or as a file to pack.";
    }
    return {};
}

std::string runRefusal(const ReleasePlan& plan) {
    std::string refusal =
        releaseRunNamesRefusal({plan.sourceFolderText, plan.baseFolderText, plan.targetFolderText,
                                plan.targetDirectory, plan.innerName, plan.outerName});
    if (refusal.empty()) {
        refusal = targetFolderNameRefusal(plan.targetFolderText);
    }
    if (refusal.empty()) {
        refusal = folderRefusal("source folder", plan.sourceFolder);
    }
    if (refusal.empty() && !isDefaultBaseFolder(plan.baseFolderText)) {
        refusal = folderRefusal("base folder", plan.baseDirectory);
    }
    if (refusal.empty()) {
        std::error_code error;
        if (fs::exists(plan.targetDirectory, error) &&
            !fs::is_directory(plan.targetDirectory, error)) {
            refusal = "The target directory " + plan.targetDirectory + " is not a folder.";
        }
    }
    if (refusal.empty()) {
        refusal = targetSourceRefusal(plan);
    }
    if (refusal.empty()) {
        refusal = otherOptionsRefusal(plan.otherOptions);
    }
    if (refusal.empty()) {
        refusal = additionalFileRefusal(plan);
    }
    if (refusal.empty()) {
        refusal = nameTakenRefusal(plan);
    }
    return refusal;
}

}  // namespace zembra
