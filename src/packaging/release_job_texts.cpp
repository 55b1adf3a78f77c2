// The texts the release job asks and reports with: its questions and the messages its front
// ends show.
#include "packaging/release_job.h"

#include <string>
#include <vector>

#include "archivers/volume_set.h"
#include "release_check/findings.h"
#include "release_check/release_check.h"

namespace zembra {

std::string targetDirectoryQuestion(const std::string& targetDirectory,
                                    const std::vector<std::string>& earlierDisks,
                                    const std::vector<std::string>& replacedDescriptions) {
    std::string question = "Target directory \"" + targetDirectory +
                           "\" already exists (or cannot be created). Continue?";
    auto list = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) {
            text += (text.empty() ? "" : ", ") + name;
        }
        return text;
    };
    // Every name, however many: the user decides on what goes.
    if (!earlierDisks.empty()) {
        question +=
            " It holds files of an earlier release, which are removed once the new "
            "volumes are made: " +
            list(earlierDisks) + ".";
    }
    if (!replacedDescriptions.empty()) {
        question += " These are replaced: " + list(replacedDescriptions) + ".";
    }
    return question;
}

std::string targetInUseText(const std::string& targetDirectory, const std::string& holder) {
    return "The target directory " + targetDirectory + " is in use by another release run (" +
           holder + ").";
}

std::string releaseGeneratedQuestion(int volumes) {
    return "Release generated " + std::to_string(volumes) + " files. Update nfo & diz?";
}

std::string resumeReleaseQuestion(const std::vector<std::string>& disksDone,
                                  const std::vector<std::string>& volumesLeft) {
    return "An earlier run stopped after " + namedList(disksDone) + "; the volumes " +
           namedList(volumesLeft) +
           " are left. Go on: prove the finished disks and zip the volumes left?";
}

std::string releaseCheckDetails(const std::vector<release_check::Finding>& findings) {
    std::string details;
    for (const release_check::Finding& finding : findings) {
        details += release_check::formatFinding(finding) + "\n";
    }
    return details;
}

std::string goOnDespiteFindingsQuestion(const std::vector<release_check::Finding>& findings) {
    return "The file_id.diz or the NFO break the release rules; sites will refuse the "
           "release:\n\n" +
           releaseCheckDetails(findings) + "\nGo on despite the findings?";
}

std::string releaseCheckSummary(const std::vector<release_check::Finding>& findings) {
    return release_check::summaryText(findings);
}

std::string arjUnpackableNamesMessage(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "\"" : ", \"") + name + "\"";
    }
    return "ARJ cannot pack names that begin with \".\" at the top of the source folder (it "
           "stops responding on them): " +
           list + ". Move them into a subfolder, or pack with RAR or ACE.";
}

std::string innerCancelledMessage(const std::string& program) {
    return "cancelled: " + program +
           " was stopped and what it had written removed; the target directory is as it was "
           "before the run.";
}

}  // namespace zembra
