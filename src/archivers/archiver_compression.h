#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archivers/compression.h"
#include "archivers/volume_set.h"

namespace zembra {

// Everything in which the ARJ, RAR and ACE drivers differ.
struct ArchiverDescription {
    std::string archiverName;   // the registry subkey: "arj"
    std::string program;        // first word of the command line: "arj.exe"
    std::string runningStatus;  // status text while the archiver runs
    std::vector<std::string> volumeSizeCaptions;
    // The -v switch value by volume-size index; any index outside the table gives the first.
    std::vector<std::string> volumeSizeValues;
    std::vector<std::string> compressionCaptions;  // index = the -m switch value
    int defaultVolumeSizeIndex = 0;
    int defaultCompressionIndex = 0;
    std::string firstVolumeExtension;  // volume 0: ".arj"
    std::string laterVolumePrefix;     // volume i from 1: ".a" and a two-digit number,
    int secondVolumeNumber = 0;        // which is this for volume 1 and counts up from there
};

// The extension of volume index (from 0) in the archiver's naming: ".arj", ".a01", ...
std::string volumeExtension(const ArchiverDescription& description, int index);

const ArchiverDescription& arjDescription();
const ArchiverDescription& rarDescription();
const ArchiverDescription& aceDescription();

// The words of the other options as the archiver gets them: split at blanks outside double
// quotes, as a command line is.
std::vector<std::string> optionWords(const std::string& otherParams);

// A driver that runs the archiver its description names. The command line is
//   program a R -y -vV -mC O "TN.ext" *
// (R "-r" or empty, V the volume-size value, C the compression index in decimal, O the other
// options as typed, T the absolute target folder, N the inner name), run in the source folder.
class TArchiverCompression : public TCompression {
  public:
    TArchiverCompression(const ArchiverDescription& description, StatusLine& statusBar,
                         ProcessRunner& runner, RegistryStore& store);

    ProcessRequest archiverRequest(const std::string& targetFolder, const std::string& innerName,
                                   const std::string& sourceFolder, const std::string& otherParams,
                                   int volumeSizeIndex, int compressionIndex,
                                   bool recurse) const override;
    ProcessOutcome createInnerPackage(const std::string& targetFolder, const std::string& innerName,
                                      const std::string& sourceFolder,
                                      const std::string& otherParams, int volumeSizeIndex,
                                      int compressionIndex, bool recurse) override;
    ProcessOutcome runArchiver(const ProcessRequest& run, const std::string& targetFolder,
                               const std::string& innerName) override;
    std::string volumeName(int index) const override;
    // One look at the target folder for all of them.
    std::vector<std::string> volumeNames() const override;
    void fillOptionLists(OptionList& volumeSizeList, OptionList& compressionList,
                         OptionText& otherParamsField) override;
    void saveOptions(const std::string& otherParams, int volumeSizeIndex,
                     int compressionIndex) override;

    const ArchiverDescription& description() const { return description_; }
    // The extension of volume index (from 0): ".arj", ".a01", ...
    std::string volumeExtension(int index) const;

  private:
    const ArchiverDescription& description_;
};

class TArjCompression final : public TArchiverCompression {
  public:
    TArjCompression(StatusLine& statusBar, ProcessRunner& runner, RegistryStore& store)
        : TArchiverCompression(arjDescription(), statusBar, runner, store) {}
};

class TRarCompression final : public TArchiverCompression {
  public:
    TRarCompression(StatusLine& statusBar, ProcessRunner& runner, RegistryStore& store)
        : TArchiverCompression(rarDescription(), statusBar, runner, store) {}
};

class TAceCompression final : public TArchiverCompression {
  public:
    TAceCompression(StatusLine& statusBar, ProcessRunner& runner, RegistryStore& store)
        : TArchiverCompression(aceDescription(), statusBar, runner, store) {}
};

// The archivers in the numbering of the "LastArchiver" setting.
enum class Archiver { Arj = 0, Rar = 1, Ace = 2 };

const ArchiverDescription& descriptionOf(Archiver archiver);
// How the archiver names its volumes.
VolumeNaming volumeNamingOf(Archiver archiver);

std::unique_ptr<TCompression> makeCompression(Archiver archiver, StatusLine& statusBar,
                                              ProcessRunner& runner, RegistryStore& store);

}  // namespace zembra
