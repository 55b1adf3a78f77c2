/*
 * Packs a folder into archive volumes by running arj, rar or ace, and finds the resulting volumes
 * again. What differs between the archivers lies in one description each; the class holds the
 * steps they share. createInnerPackage turns the options into a request with archiverRequest, and
 * runArchiver records the target folder, runs it and completes the run. volumeNames then looks in
 * that recorded folder, so it is of use only after a run. The option lists are filled from the
 * same descriptions, and their settings are kept under the archiver's name.
 */
#include "archivers/archiver_compression.h"

#include <optional>

#include "archivers/volume_set.h"
#include "platform/process_runner.h"

namespace zembra {

namespace {

// Every file of the working folder. "*.*" would pass over names without a dot on Linux.
constexpr const char* kAllFiles = "*";

constexpr const char* kConsoleTitle = "creating inner archives...";

// The position is the number passed to the archiver: entry 3, "good compression (default)",
// becomes -m3. Reordering or inserting a caption therefore changes what the user's choice does.
const std::vector<std::string> kSixCompressionCaptions = {
    "store (no compression)",     "low compression",   "better compression",
    "good compression (default)", "great compression", "extreme compression"};

// Runs parallel to volumeSizeValues of the RAR and ACE descriptions: entry 1, "2880kb", stands for
// their second value. Change all three lists together.
const std::vector<std::string> kFourVolumeSizeCaptions = {"1440kb", "2880kb", "8000kb", "15000kb"};

// Keeps the lists out of update mode even when reading the settings raises.
class UpdateScope {
  public:
    UpdateScope(OptionList& first, OptionList& second) : first_(first), second_(second) {
        first_.beginUpdate();
        second_.beginUpdate();
    }
    ~UpdateScope() {
        first_.endUpdate();
        second_.endUpdate();
    }
    // A copy would call endUpdate a second time on both lists.
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

  private:
    OptionList& first_;
    OptionList& second_;
};

void fillList(OptionList& list, const std::vector<std::string>& captions) {
    // Emptied first, so filling a list again does not double its entries.
    list.clear();
    for (const std::string& caption : captions) {
        list.addCaption(caption);
    }
}

void selectEntry(OptionList& list, const std::vector<std::string>& captions, int index) {
    // The index may come from stored settings and so fit no entry. With ARJ's five captions 4 is
    // selected, while 5 and negative numbers become -1, no selection. The sign is tested before
    // the cast, which would turn a negative number into a huge one.
    bool inList = index >= 0 && static_cast<std::size_t>(index) < captions.size();
    list.selectIndex(inList ? index : -1);
}

}  // namespace

std::vector<std::string> optionWords(const std::string& otherParams) {
    // Split as the command line is, after a program name that takes no part in it.
    std::vector<std::string> words = splitCommandLine("x " + otherParams);
    words.erase(words.begin());
    return words;
}

const ArchiverDescription& arjDescription() {
    // Made on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const ArchiverDescription description{
        .archiverName = "arj",
        .program = "arj.exe",
        .runningStatus = "Running arj.exe to create inner files...",
        .volumeSizeCaptions = {"1440kb"},
        // ARJ always makes 1440 KB volumes, whatever is selected.
        .volumeSizeValues = {"1440"},
        .compressionCaptions = {"store (no compression)", "good compression (default)",
                                "less memory and compression", "FAST! less compression",
                                "FASTEST! least compression"},
        .defaultVolumeSizeIndex = 0,
        .defaultCompressionIndex = 1,
        .firstVolumeExtension = ".arj",
        .laterVolumePrefix = ".a",
        .secondVolumeNumber = 1,
    };
    return description;
}

const ArchiverDescription& rarDescription() {
    static const ArchiverDescription description{
        .archiverName = "rar",
        .program = "rar.exe",
        .runningStatus = "Running rar.exe to create inner files...",
        .volumeSizeCaptions = kFourVolumeSizeCaptions,
        .volumeSizeValues = {"1440k", "2880k", "8000k", "15000k"},
        .compressionCaptions = kSixCompressionCaptions,
        .defaultVolumeSizeIndex = 0,
        .defaultCompressionIndex = 3,
        .firstVolumeExtension = ".rar",
        .laterVolumePrefix = ".r",
        .secondVolumeNumber = 0,
    };
    return description;
}

// Offers the same captions as RAR, but its sizes carry no "k": the first entry gives -v1440 here
// and -v1440k for RAR.
const ArchiverDescription& aceDescription() {
    static const ArchiverDescription description{
        .archiverName = "ace",
        .program = "ace.exe",
        .runningStatus = "Running ace.exe to create inner files...",
        .volumeSizeCaptions = kFourVolumeSizeCaptions,
        .volumeSizeValues = {"1440", "2880", "8000", "15000"},
        .compressionCaptions = kSixCompressionCaptions,
        .defaultVolumeSizeIndex = 0,
        .defaultCompressionIndex = 3,
        .firstVolumeExtension = ".ace",
        .laterVolumePrefix = ".c",
        .secondVolumeNumber = 0,
    };
    return description;
}

const ArchiverDescription& descriptionOf(Archiver archiver) {
    switch (archiver) {
        case Archiver::Rar:
            return rarDescription();
        case Archiver::Ace:
            return aceDescription();
        // ARJ shares the return after the switch, so the function has a description to return for
        // any value.
        case Archiver::Arj:
            break;
    }
    return arjDescription();
}

VolumeNaming volumeNamingOf(Archiver archiver) {
    // Calls the overload that takes a name, whose result can be empty. The dereference relies on
    // that overload knowing the name in each description; a new archiver has to be added there as
    // well.
    return *volumeNamingOf(descriptionOf(archiver).archiverName);
}

TArchiverCompression::TArchiverCompression(const ArchiverDescription& description,
                                           StatusLine& statusBar, ProcessRunner& runner,
                                           RegistryStore& store)
    : TCompression(statusBar, runner, store), description_(description) {}

ProcessRequest TArchiverCompression::archiverRequest(
    const std::string& targetFolder, const std::string& innerName, const std::string& sourceFolder,
    const std::string& otherParams, int volumeSizeIndex, int compressionIndex, bool recurse) const {
    const std::vector<std::string>& sizes = description_.volumeSizeValues;
    // With no selection, index -1, the first size is used: "1440k" for RAR. The list of values
    // must therefore never be empty.
    bool knownSize =
        volumeSizeIndex >= 0 && static_cast<std::size_t>(volumeSizeIndex) < sizes.size();
    const std::string volumeSize = sizes[knownSize ? volumeSizeIndex : 0];
    // The archiver runs in the source folder, so a relative target would be looked up there. The
    // absolute path keeps it where the user meant it.
    const std::string archive =
        absoluteTargetFolder(targetFolder) + innerName + description_.firstVolumeExtension;
    // The same call as one line of text, with the archive path in quotes. For RAR with recursion,
    // size 0, compression 3 and the option -s it starts "rar.exe a -r -y -v1440k -m3 -s", followed
    // by the quoted path and *. Keep it in step with the word list below, which needs no quotes
    // because each element is already one word.
    std::string commandLine = description_.program + " a " + (recurse ? "-r" : "") + " -y -v" +
                              volumeSize + " -m" + std::to_string(compressionIndex) + " " +
                              otherParams + " \"" + archive + "\" " + kAllFiles;
    // The words the archiver gets: the other options by their own words, so that none of
    // them can reach into the archive path.
    std::vector<std::string> arguments = {description_.program, "a"};
    // Left out altogether when not wanted: an empty string in the list would still reach the
    // archiver as an argument.
    if (recurse) {
        arguments.emplace_back("-r");
    }
    arguments.insert(arguments.end(),
                     {"-y", "-v" + volumeSize, "-m" + std::to_string(compressionIndex)});
    for (std::string& word : optionWords(otherParams)) {
        arguments.push_back(std::move(word));
    }
    arguments.insert(arguments.end(), {archive, kAllFiles});
    // The source folder is the working folder of the run, which is what the bare * refers to.
    return {commandLine, addTrailingBackslash(sourceFolder), kConsoleTitle, arguments};
}

ProcessOutcome TArchiverCompression::createInnerPackage(
    const std::string& targetFolder, const std::string& innerName, const std::string& sourceFolder,
    const std::string& otherParams, int volumeSizeIndex, int compressionIndex, bool recurse) {
    return runArchiver(archiverRequest(targetFolder, innerName, sourceFolder, otherParams,
                                       volumeSizeIndex, compressionIndex, recurse),
                       targetFolder, innerName);
}

ProcessOutcome TArchiverCompression::runArchiver(const ProcessRequest& run,
                                                 const std::string& targetFolder,
                                                 const std::string& innerName) {
    // Set before the run because volumeNames later searches this folder.
    setTargetFolder(targetFolder);
    // Shown first, since run() returns only with the outcome.
    statusBar().setStatusText(description_.runningStatus);
    ProcessOutcome outcome = runner().run(run);
    // Called for a failed run too; the outcome passed along tells the two apart.
    completeRun(innerName, outcome);
    return outcome;
}

std::string volumeExtension(const ArchiverDescription& description, int index) {
    const std::optional<VolumeNaming> naming = volumeNamingOf(description.archiverName);
    // A name without a known volume naming gives an empty extension instead of an error.
    if (!naming) {
        return {};
    }
    // The classic naming; the name without the inner name in front.
    return volumeFileName("", *naming, index);
}

std::string TArchiverCompression::volumeExtension(int index) const {
    // The qualifier is needed: the member of the same name hides the free function, and an
    // unqualified call would find only the member.
    return zembra::volumeExtension(description_, index);
}

std::string TArchiverCompression::volumeName(int index) const {
    // Searches the disk on each call, so a loop over the volumes should take volumeNames() once
    // instead. An index outside the list gives an empty string.
    const std::vector<std::string> names = volumeNames();
    return index >= 0 && static_cast<std::size_t>(index) < names.size()
               ? names[static_cast<std::size_t>(index)]
               : std::string();
}

std::vector<std::string> TArchiverCompression::volumeNames() const {
    // By the names found on disk: ARJ's hundredth volume is ".100", and RAR may name its
    // volumes ".partN.rar".
    const std::optional<VolumeNaming> naming = volumeNamingOf(description_.archiverName);
    if (!naming) {
        return {};
    }
    std::vector<std::string> names = findVolumeSet(targetFolder(), innerName(), *naming).byIndex;
    for (std::string& name : names) {
        // An empty entry stays empty. With the folder put in front it would look like a volume,
        // and removing it would shift the later ones to wrong indexes.
        if (!name.empty()) {
            name = targetFolder() + name;
        }
    }
    return names;
}

void TArchiverCompression::fillOptionLists(OptionList& volumeSizeList, OptionList& compressionList,
                                           OptionText& otherParamsField) {
    UpdateScope updating(volumeSizeList, compressionList);
    fillList(volumeSizeList, description_.volumeSizeCaptions);
    fillList(compressionList, description_.compressionCaptions);
    // Start as the defaults and are handed to readArchiverSettings, whose results are selected
    // below.
    int volumeSizeIndex = description_.defaultVolumeSizeIndex;
    int compressionIndex = description_.defaultCompressionIndex;
    std::string otherParams =
        readArchiverSettings(description_.archiverName, volumeSizeIndex, compressionIndex);
    otherParamsField.setText(otherParams);
    // The lists must be filled by now. A stored index outside them selects nothing, and
    // archiverRequest would then fall back to the first volume size.
    selectEntry(volumeSizeList, description_.volumeSizeCaptions, volumeSizeIndex);
    selectEntry(compressionList, description_.compressionCaptions, compressionIndex);
}

void TArchiverCompression::saveOptions(const std::string& otherParams, int volumeSizeIndex,
                                       int compressionIndex) {
    // Stored under the archiver's name, so each archiver keeps its own options. The indexes are
    // written unchecked; fillOptionLists checks their range when it selects them.
    writeArchiverSettings(description_.archiverName, otherParams, volumeSizeIndex,
                          compressionIndex);
}

// The caller owns the result. It keeps using the status line and the runner during its runs, so
// both must outlive it.
std::unique_ptr<TCompression> makeCompression(Archiver archiver, StatusLine& statusBar,
                                              ProcessRunner& runner, RegistryStore& store) {
    switch (archiver) {
        case Archiver::Arj:
            return std::make_unique<TArjCompression>(statusBar, runner, store);
        case Archiver::Rar:
            return std::make_unique<TRarCompression>(statusBar, runner, store);
        case Archiver::Ace:
            return std::make_unique<TAceCompression>(statusBar, runner, store);
    }
    // Unlike descriptionOf, this does not fall back to ARJ: a value without a case gives null.
    return nullptr;
}

}  // namespace zembra
