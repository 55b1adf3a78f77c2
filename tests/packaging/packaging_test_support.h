// Shared by the packaging tests: volumes made without an archiver, a progress window without
// a window, the stand-in archivers, and independent checks of the ZIPs written.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "packaging/outer_progress.h"
#include "packaging/release_job_fields.h"
#include "platform/process_runner.h"
// randomBytes, expectIndependentReadersAccept
#include "zip/archive_check.h"

namespace zembra::test {

// Relative path -> contents.
using Tree = std::map<std::string, std::string>;
void writeTree(const std::filesystem::path& root, const Tree& tree);
Tree readTree(const std::filesystem::path& root);

// The names in a folder (not below it).
std::vector<std::string> filesIn(const std::filesystem::path& folder);

// The extension of volume index as the archiver names it (".arj", ".a01", ".r00", ...).
std::string volumeExtension(Archiver archiver, int index);

// ARJ volumes made without arj, in ARJ's header format: volume i (named volumeBase plus its
// extension) holds one stored file "zembra-diskNN.bin" whose bytes are payloads[i], and the
// source folder gets those files (those of an earlier call removed), so that the volumes hold
// the source folder as the real arj would.
void writeArjVolumes(const std::filesystem::path& sourceFolder, const std::string& volumeBase,
                     const std::vector<std::string>& payloads);

// Stands in for the archiver: each run calls the action with the request.
class ScriptedRunner : public ProcessRunner {
  public:
    std::function<void(const ProcessRequest&)> action;
    std::vector<ProcessRequest> requests;
    // What every run gives back: started, exit status 0 unless changed.
    ProcessOutcome outcome = [] {
        ProcessOutcome ran;
        ran.started = true;
        ran.exitCode = 0;
        return ran;
    }();
    ProcessOutcome run(const ProcessRequest& request) override;
};

// The progress window without a window: what the run showed, and a hook on every position.
class RecordingProgress : public OuterProgress {
  public:
    void setLabel(const std::string& text) override {
        labels.push_back(text);
        if (onLabel) {
            onLabel(text);
        }
    }
    void setRange(int newMaximum) override { maximum = newMaximum; }
    void setPosition(int position) override;
    bool cancelled() const override { return cancel; }
    int zippedDisks() const override { return disks; }
    void setZippedDisks(int newDisks) override { disks = newDisks; }
    void processEvents() override { ++eventRounds; }

    std::string label() const { return labels.empty() ? "" : labels.back(); }

    std::vector<std::string> labels;
    std::vector<int> positions;
    int maximum = -1;
    bool cancel = false;
    int disks = -1;
    int eventRounds = 0;
    std::function<void(int position)> onPosition;
    std::function<void(const std::string& label)> onLabel;
};

// Links "rar" and "ace" to the archivers' stand-in program in folder, for a runner whose
// program folder it is.
void installStandInArchivers(const std::filesystem::path& folder);

// A ZIP as Python's zipfile reads it (testzip passes): member names in directory order and
// each member's bytes.
struct ZipContents {
    std::vector<std::string> names;
    std::map<std::string, std::string> members;
};
ZipContents zipContents(const std::filesystem::path& zip);
std::vector<std::string> zipNames(const std::filesystem::path& zip);
std::string zipMember(const std::filesystem::path& zip, const std::string& name);

// A path quoted for the shell.
std::string shellQuoted(const std::string& text);

}  // namespace zembra::test
