/*
 * Holds what the archiver drivers share: finding volumes on disk, noting how a run ended, making
 * target folders absolute, and keeping options in the registry. The volume queries build on the
 * driver's volumeName, asked index by index, so a driver need only supply that one to get the list
 * and the count.
 */
#include "archivers/compression.h"

#include <algorithm>

#include <filesystem>

#include "platform/two_digit_number.h"
#include "settings/reg_storage.h"

namespace zembra {

std::string archiverSettingsKey(const std::string& archiverName) {
    return std::string(kSettingsKey) + "\\archivers\\" + archiverName;
}

TCompression::TCompression(StatusLine& statusBar, ProcessRunner& runner, RegistryStore& store)
    : statusBar_(statusBar), runner_(runner), store_(store) {}

int TCompression::volumeCount() const {
    // The position of the first empty name is the count: volumes 0, 1 and 3 give 2. Without a gap
    // the search reaches the end and gives the full size.
    const std::vector<std::string> names = volumeNames();
    return static_cast<int>(std::find(names.begin(), names.end(), std::string()) - names.begin());
}

std::vector<std::string> TCompression::volumeNames() const {
    // Volumes beyond the first gap are still looked for, so none is left unnoticed.
    constexpr int kVolumesLookedFor = 1000;
    std::vector<std::string> names;
    for (int i = 0; i < kVolumesLookedFor; ++i) {
        names.push_back(volumeName(i));
    }
    // Only the empty tail is cut, so an index in the list stays the volume's index: with volumes 0
    // and 2 on disk the list has three entries, the middle one empty.
    while (!names.empty() && names.back().empty()) {
        names.pop_back();
    }
    return names;
}

void TCompression::completeRun(const std::string& innerName, const ProcessOutcome& outcome) {
    // The name and the status text are set whatever the outcome, so the status line does not keep
    // showing a run that has ended.
    innerName_ = innerName;
    statusBar_.setStatusText(kReadyStatus);
    if (outcome.succeeded()) {
        created_ = true;
    }
}

std::string TCompression::addTrailingBackslash(const std::string& path) {
    return !path.empty() && path.back() == '/' ? path : path + '/';
}

std::string TCompression::twoDigitNumber(int n) {
    // The namespace must be spelled out; the bare name would find this member and call itself
    // without end.
    return zembra::twoDigitNumber(n);
}

std::string TCompression::absoluteTargetFolder(const std::string& folder) {
    std::error_code error;
    // The error code overload reports failure without throwing. Normalising works on the text
    // alone, so the folder need not exist yet: "out/../x" in "/work" becomes "/work/x/".
    std::filesystem::path absolute = std::filesystem::absolute(addTrailingBackslash(folder), error);
    // Without a current folder the path stays as given; the archiver then fails on its own.
    return addTrailingBackslash(error ? folder : absolute.lexically_normal().string());
}

void TCompression::setTargetFolder(const std::string& folder) {
    targetFolder_ = absoluteTargetFolder(folder);
}

void TCompression::writeArchiverSettings(const std::string& archiverName,
                                         const std::string& otherParams, int volumeSize,
                                         int compressionType) {
    Registry registry(store_);
    registry.openKey(archiverSettingsKey(archiverName), true);
    registry.writeString("otherParams", otherParams);
    registry.writeInteger("volumeSize", volumeSize);
    registry.writeInteger("compressionType", compressionType);
    registry.closeKey();
}

std::string TCompression::readArchiverSettings(const std::string& archiverName, int& volumeSize,
                                               int& compressionType) {
    Registry registry(store_);
    registry.openKey(archiverSettingsKey(archiverName), true);
    // Read before the two numbers, so if this raises, the caller's defaults are still untouched.
    std::string otherParams = registry.readString("otherParams");
    volumeSize = registry.tryReadInteger("volumeSize").value_or(volumeSize);
    compressionType = registry.tryReadInteger("compressionType").value_or(compressionType);
    registry.closeKey();
    return otherParams;
}

}  // namespace zembra
