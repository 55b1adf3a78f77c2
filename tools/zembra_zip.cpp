// zembra-zip: writes, updates and lists ZIP archives with the program's ZIP engine.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "platform/process_runner.h"
#include "platform/processors.h"
#include "zip/zip_volumes.h"
#include "zip/zip_writer.h"

namespace {

using namespace zembra;

// Turns one command line into either a listing or a run of the ZIP writer, and turns the outcome
// into an exit status. Some options go straight into the TZipWriter through callbacks; the others
// land in locals of main, which are applied once parsing has succeeded. A listing opens its own
// TZipReader and leaves the writer unused. For a write, the root folder, name list and event
// handlers must be in place before WriteArchive runs; the writer's lists of skipped and changed
// files are read afterwards and decide between status 0 and 18.
const char* kUsage =
    R"(usage: zembra-zip [options] ARCHIVE NAME...   write ARCHIVE, or update it when it exists
       zembra-zip -l ARCHIVE                  list the entries of ARCHIVE

Writing and updating:
  NAME                  a file, or a wildcard name with *, ? and [set] (quote it from the
                        shell); a name that is an existing file is always taken as it is;
                        a name without a folder is taken from the root folder, and so is
                        the search of a wildcard name without a folder
  -0 ... -9, --level N  compression level, 0 (fastest) to 9 (smallest); default 6
  -r, --recurse         a NAME that is a folder adds every file below it, with its path;
                        wildcard names also match in all subfolders
  -p, --store-paths     store the folder of each file with its name (without a leading /
                        and without . or .. parts; a file above the current folder is
                        refused)
  --relative            store folders relative to the root folder (implies -p and -r)
  --root DIR            the root folder (default: the current folder)
  --action ACTION       what a file does to an entry of the same name in an existing
                        archive: update (default) replaces it when the file is newer;
                        replace always replaces it; freshen replaces it when the file is
                        newer and adds no file that has no entry yet
  --blocks SIZE         write block volumes of SIZE bytes: ARCHIVE with the extensions
                        .001, .002, ...; an archive that fits one block keeps its name
  --first-block SIZE    capacity of the first block (default: the --blocks size)
  --temp DIR            folder of the temporary file of an update (default: $TMPDIR, /tmp)
  --jobs N              compress up to N files at once, on N threads (default: the number
                        of processors); the archive is the same for every N, and --jobs 1
                        compresses one file after another
  -q, --quiet           print no progress
  -v, --verbose         list each skipped name with its reason

Listing:
  -l, --list            print name, sizes, method, date and time, CRC-32 and comment of
                        every entry, then the archive comment; block volumes are found
                        from the archive's name (ARCHIVE.001, ...)

  -h, --help            print this text
  --version             print the version

Short options can be bundled (-9rq). The archive itself is never taken as one of its files.

Temporary files: a new archive is written beside its final name as ZTW-<name>-XXXXXX and
renamed into place once complete. An update writes ZTW-<name>-XXXXXX in the folder of
--temp, $TMPDIR or /tmp, and when that is on another file system copies it beside the
archive under the same kind of name before the rename. Block volumes are written in place;
each file's compressed data wait in ZTW-<name>-XXXXXX in the temporary folder. Such a file
left beside the archive by a killed run is removed (and named) by the next run on that
archive; one left in the temporary folder can be deleted.

Exit status:
  0   done
  1   failed; an existing archive is left as it was, and no new one is left behind
  2   wrong arguments
  12  nothing to do: no file to compress, and no archive written or rewritten
  18  some named files were not archived, or changed while they were read; the rest was
      written (-v names each with its reason; a single one is always named)
)";

// Declared ahead of its definition because reportSkippedNames, which comes first, already calls
// it.
std::string printable(const std::string& text);

// The exit statuses of the help text, as Info-ZIP's zip has them.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
static_assert(kExitUsage == zembra::cli::kUsageStatus,
              "zip's wrong-arguments status is the tools' one");
constexpr int kExitNothingToDo = 12;
// Also returned when nothing was skipped but a file changed while it was read.
constexpr int kExitFilesSkipped = 18;

// Hands the status back so that main can report the problem and leave in a single return
// statement.
int usageError(const std::string& problem) {
    zembra::cli::usageError("zembra-zip", problem);
    return kExitUsage;
}

// The names of skipped files, each once, in the order met, with the first reason.
std::vector<TSkippedFile> skippedNames(const std::vector<TSkippedFile>& skipped) {
    std::vector<TSkippedFile> names;
    for (const TSkippedFile& file : skipped) {
        const bool seen = std::any_of(names.begin(), names.end(), [&](const TSkippedFile& other) {
            return other.name == file.name;
        });
        // Entries without a name are dropped here, so they count neither in the summary nor
        // towards status 18. A name met again keeps its first reason, because the later entry is
        // not added.
        if (!file.name.empty() && !seen) {
            names.push_back(file);
        }
    }
    return names;
}

// The summary of what was not archived: the one name with its reason, or the count; -v lists
// every name with its reason.
void reportSkippedNames(const std::vector<TSkippedFile>& names, bool verbose) {
    if (verbose) {
        for (const TSkippedFile& file : names) {
            std::cerr << "zembra-zip: skipped " << printable(file.name) << ": " << file.reason
                      << "\n";
        }
    }
    // Expects the list made by skippedNames, since a repeated name would be counted twice. An
    // empty list prints nothing, so the caller need not test for it.
    if (names.size() == 1) {
        std::cerr << "zembra-zip: 1 name skipped: " << printable(names[0].name) << ": "
                  << names[0].reason << "\n";
    } else if (!names.empty()) {
        std::cerr << "zembra-zip: " << names.size() << " names skipped"
                  << (verbose ? "" : " (-v lists them)") << "\n";
    }
}

// Control characters in names and comments are shown escaped, so that a listing cannot move
// the cursor or hide text.
std::string printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass the test for being
        // below 0x20. The cast prevents that, so the bytes of UTF-8 letters reach the output
        // unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else if (c == '\\') {
            // The backslash is doubled to keep the output unambiguous: an escape character shows
            // as \x1b, while a name that really contains those four characters shows as \\x1b.
            shown += "\\\\";
        } else {
            shown += c;
        }
    }
    return shown;
}

// The archive as named, or the last block volume of the set it names.
std::string listedArchive(const std::string& archive) {
    // An existing file of exactly this name wins, even if numbered volumes lie beside it.
    if (access(archive.c_str(), F_OK) == 0) {
        return archive;
    }
    std::string last;
    // Volumes count from 0 here, and the search ends at the first gap: with volumes 0, 1 and 3
    // present, volume 1 is returned. The last volume is the one wanted because a ZIP file's
    // central directory stands at its end.
    for (int volume = 0; volume < 999; ++volume) {
        const std::string name = VolumeOutput::blockName(archive, volume);
        if (access(name.c_str(), F_OK) != 0) {
            break;
        }
        last = name;
    }
    // With no volume found, the name goes back as the user gave it, so that a failure to open
    // mentions a name they know.
    return last.empty() ? archive : last;
}

// Unpacks the DOS format: the date is in the high 16 bits, the time in the low 16. For 0x5A217B5D
// the date half 0x5A21 gives year 1980 + 45, month 1, day 1, and the time half 0x7B5D gives 15:26
// and 29 * 2 seconds, so the text is 2025-01-01 15:26:58. Seconds are stored halved, so they
// always come out even. The fields are not checked: a value of 0 prints as 1980-00-00 00:00:00.
std::string dosDateText(uint32_t dateTime) {
    const unsigned date = dateTime >> 16;
    const unsigned time = dateTime & 0xFFFF;
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9),
                  (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return text;
}

// Any method other than 0 and 8 keeps its number, so 12 becomes Method12. That is one character
// wider than the listing's column of 7, which pads but does not cut, so the rest of such a row
// shifts right.
std::string methodText(uint16_t method) {
    switch (method) {
        case 0:
            return "Stored";
        case 8:
            return "Deflate";
        default:
            return "Method" + std::to_string(method);
    }
}

// Prints the table from the directory alone, without unpacking entries. Problems are thrown, not
// returned, and main turns them into status 1.
int listArchive(const std::string& named) {
    const std::string archive = listedArchive(named);
    TZipReader reader;
    // A block volume's siblings are found by number.
    reader.OnGetNextDisk = [&](TZipReader&, int disk, std::string& fileName) {
        // The reader's disk numbers are one higher than blockName's volume numbers, so disk 1 is
        // volume 0. A volume that cannot be read is answered with an empty name.
        fileName = VolumeOutput::blockName(archive, disk - 1);
        if (access(fileName.c_str(), R_OK) != 0) {
            fileName.clear();
        }
    };
    // The name and the disk handler must both be set before OpenArchive, which may already need
    // another volume to reach the directory.
    reader.SetZipName(archive);
    reader.OpenArchive();
    // Listed as the update takes it: a directory that is not the whole archive is refused.
    if (const std::string problem = reader.DirectoryProblem(); !problem.empty()) {
        throw Error("The archive \"" + archive + "\" cannot be listed: " + problem);
    }
    // The widths here repeat those of the row format below; change both together or the columns
    // drift apart.
    std::printf("%10s %10s %-7s %-19s %-8s  %s\n", "Length", "Compressed", "Method",
                "Date       Time", "CRC-32", "Name");
    uint64_t total = 0;
    uint64_t compressed = 0;
    for (int i = 0; i < reader.Count(); ++i) {
        const TZipHeaderInfo& entry = reader.Entry(i);
        std::printf("%10llu %10llu %-7s %-19s %08x  %s\n",
                    static_cast<unsigned long long>(entry.UncompressedSize64()),
                    static_cast<unsigned long long>(entry.CompressedSize64()),
                    methodText(entry.Method).c_str(), dosDateText(entry.DateTime).c_str(),
                    entry.Crc32, printable(entry.Path()).c_str());
        const std::string comment = reader.EntryComment(i);
        if (!comment.empty()) {
            std::printf("%10s comment: %s\n", "", printable(comment).c_str());
        }
        total += entry.UncompressedSize64();
        compressed += entry.CompressedSize64();
    }
    std::printf("%10llu %10llu %d entries\n", static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(compressed), reader.Count());
    const std::string comment = reader.ArchiveComment();
    if (!comment.empty()) {
        std::printf("archive comment: %s\n", printable(comment).c_str());
    }
    return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    ignoreFileSizeSignal();
    TZipWriter zip;
    // Set before parsing, so that a --jobs option replaces this default.
    zip.SetJobs(processorCount());
    bool list = false;
    bool quiet = false;
    bool verbose = false;
    bool recurse = false;
    // These are optional so that an option left out can be told from one given, which decides
    // further down whether block volumes are written at all.
    std::optional<long long> blocks;
    std::optional<long long> firstBlock;
    std::vector<std::string> operands;
    std::string root;
    std::string action;

    CLI::App cli;
    zembra::cli::configure(cli, "zembra-zip");
    // An option given again takes its last value, as zip does.
    cli.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // The help is zip's own layout, with the exit statuses and temporary files it documents.
    cli.formatter_fn([](const CLI::App*, std::string, CLI::AppFormatMode) { return kUsage; });
    // -0 ... -9 and --level in the order given, so that the last one wins as in zip.
    for (int digit = 0; digit <= 9; ++digit) {
        // Without trigger_on_parse, CLI11 runs the callbacks after parsing, in the order the
        // options were added. Then -9 -1 would end at level 9 instead of 1.
        cli.add_flag_callback("-" + std::to_string(digit),
                              [&zip, digit] { zip.SetPackLevel(digit); })
            ->trigger_on_parse();
    }
    cli.add_option_function<int>("--level", [&zip](int level) { zip.SetPackLevel(level); })
        ->check(CLI::Range(0, 9))
        ->trigger_on_parse();
    cli.add_flag("-r,--recurse", recurse);
    cli.add_flag_callback("-p,--store-paths", [&zip] { zip.SetStorePaths(true); });
    cli.add_flag_callback("--relative", [&zip] { zip.SetRelativePaths(true); });
    cli.add_option("--root", root);
    cli.add_option("--action", action)->check(CLI::IsMember({"update", "replace", "freshen"}));
    // The upper limit is the largest 32-bit int, so the later casts to int cannot change the
    // value; the lower limit rules out a size of zero.
    cli.add_option("--blocks", blocks)->check(CLI::Range(1LL, 0x7FFFFFFFLL));
    cli.add_option("--first-block", firstBlock)->check(CLI::Range(1LL, 0x7FFFFFFFLL));
    cli.add_option_function<std::string>(
        "--temp", [&zip](const std::string& folder) { zip.SetTempPath(folder); });
    cli.add_option_function<int>("--jobs", [&zip](int jobs) { zip.SetJobs(jobs); })
        ->check(CLI::Range(1, 1024));
    cli.add_flag("-q,--quiet", quiet);
    cli.add_flag("-v,--verbose", verbose);
    cli.add_flag("-l,--list", list);
    // Overrides the TakeLast default set above, which would keep only the last operand. The first
    // operand is the archive, the rest are the names.
    cli.add_option("ARCHIVE", operands)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // A value means that the run ends here with that status; only an empty result lets it go on.
    if (std::optional<int> status = zembra::cli::parse(cli, argc, argv)) {
        return *status;
    }
    // Without --action the string stays empty, no branch is taken and the writer keeps its own
    // default action.
    if (action == "update") {
        zip.SetZipAction(TZipAction::zaUpdate);
    } else if (action == "replace") {
        zip.SetZipAction(TZipAction::zaReplace);
    } else if (action == "freshen") {
        zip.SetZipAction(TZipAction::zaFreshen);
    }
    // Operand counts are checked here, before any archive is touched, so a wrong call ends with
    // status 2.
    if (operands.empty()) {
        return usageError(list ? "-l takes one archive" : "no archive named");
    }
    if (list && operands.size() != 1) {
        return usageError("-l takes one archive");
    }

    try {
        if (list) {
            return listArchive(operands[0]);
        }
        // An archive without names is valid usage but leaves no work, so it ends with 12 and not
        // with the wrong-arguments status.
        if (operands.size() == 1) {
            std::cerr << "zembra-zip: nothing to do (" << operands[0] << ")\n";
            return kExitNothingToDo;
        }
        if (blocks || firstBlock) {
            TMultiZipInfo info;
            info.MultiMode = TMultiMode::mmBlocks;
            info.BlockSize = static_cast<int>(blocks.value_or(*firstBlock));
            info.FirstBlockSize = static_cast<int>(firstBlock.value_or(info.BlockSize));
            zip.SetMultiZipInfo(info);
        }
        if (recurse) {
            zip.SetRecurse(true);
        }
        // Has to come before the loop over the names, which reads the folder back through
        // RootDir().
        zip.SetRootDir(root);
        zip.SetZipName(operands[0]);
        // Pairs with the ENothingToDo handler around WriteArchive, which is how a run without work
        // gets status 12.
        zip.SetNothingToDoIsError(true);
        // This is a reference to the writer's own list, so the rewriting of names below directly
        // changes what WriteArchive will take.
        std::vector<std::string>& names = zip.FilesList();
        names.assign(operands.begin() + 1, operands.end());
        if (recurse) {
            // A folder stands for every file below it, stored with its path, as zip -r does.
            for (std::string& name : names) {
                // A name without a slash is looked up in the root folder; with a root of /srv/,
                // docs becomes /srv/docs. A name with a slash is tested as it stands.
                const std::string path =
                    name.find('/') == std::string::npos ? zip.RootDir() + name : name;
                std::error_code ignored;
                // The error_code overload does not throw: a name that is missing or cannot be
                // examined counts as no folder and stays in the list unchanged.
                if (std::filesystem::is_directory(path, ignored)) {
                    if (path != name) {
                        zip.SetRelativePaths(true);  // stored below the root folder
                    } else {
                        zip.SetStorePaths(true);
                    }
                    name = (path.ends_with("/") ? path : path + "/") + "*";
                }
            }
        }

        // Each skipped name is listed with -v; the summary line comes at the end.
        // Each skipped name is counted in SkippedFiles, which -v lists at the end.
        zip.OnNoSuchFile = [](TZipWriter&, const std::string&, const std::string&) {};
        // Tests verbose itself, so the handler is installed in every write but stays silent
        // without -v.
        zip.OnEntryKept = [&](TZipWriter&, const std::string& name) {
            if (verbose) {
                std::cerr << "zembra-zip: kept the old entry: " << printable(name)
                          << " could not be added\n";
            }
        };
        // The compressor's internal check messages.
        struct StderrMessages : MessageService {
            void showMessage(const std::string& text) override {
                std::cerr << "zembra-zip: " << text << "\n";
            }
            // Answers every question with no and without prompting, so the tool never waits for
            // input in a script.
            bool askYesNo(const std::string&, const std::string&) override { return false; }
        } messages;
        zip.SetMessages(&messages);
        // The percentage rewrites its own line with carriage returns, which only makes sense on a
        // terminal; it is left out when stderr goes to a file or pipe.
        const bool showPercent = !quiet && isatty(STDERR_FILENO);
        // No percentage equals -1, so the first report is printed even when it is 0. After that,
        // only a change of value is.
        int lastPercent = -1;
        if (showPercent) {
            zip.OnTotalPercentDone = [&](TZipReader&, int percent) {
                if (percent != lastPercent) {
                    lastPercent = percent;
                    std::fprintf(stderr, "\r%3d%%", percent);
                }
            };
        }
        if (!quiet) {
            zip.OnEndZip = [&](TZipWriter&, const std::string& name, int64_t size,
                               int64_t compressedSize, int64_t) {
                // The leading carriage return puts the line over the percentage, and is left out
                // when none is shown.
                std::printf("%s  adding: %s (%lld -> %lld bytes)\n", showPercent ? "\r" : "",
                            printable(name).c_str(), static_cast<long long>(size),
                            static_cast<long long>(compressedSize));
                // Stdout may be buffered while the percentage goes to stderr, so without the flush
                // the two would appear out of order.
                std::fflush(stdout);
            };
        }
        int compressed = 0;
        // This inner try keeps ENothingToDo from the general handler below, which would report
        // status 1 instead of 12.
        try {
            compressed = zip.WriteArchive();
        } catch (const ENothingToDo&) {
            const std::vector<TSkippedFile> skipped = skippedNames(zip.SkippedFiles());
            std::cerr << "zembra-zip: nothing to do (" << printable(operands[0]) << ")"
                      << (verbose || skipped.size() < 2 ? "" : "; -v lists the names") << "\n";
            // A single skipped name is reported even without -v, since it is probably the whole
            // reason why there was nothing to do.
            if (verbose || skipped.size() == 1) {
                reportSkippedNames(skipped, verbose);
            }
            return kExitNothingToDo;
        }
        for (const std::string& leftover : zip.RemovedLeftovers()) {
            std::cerr << "zembra-zip: removed " << printable(leftover)
                      << ", a temporary file left by an interrupted run\n";
        }
        if (!quiet) {
            std::printf("%s: %d file%s compressed, %d entries\n", zip.ZipName().c_str(), compressed,
                        compressed == 1 ? "" : "s", zip.Count());
        }
        for (const std::string& changed : zip.ChangedFiles()) {
            std::cerr << "zembra-zip: warning: " << printable(changed)
                      << " changed while it was read; its entry holds what was read, which may "
                         "match neither version\n";
        }
        const std::vector<TSkippedFile> skipped = skippedNames(zip.SkippedFiles());
        reportSkippedNames(skipped, verbose);
        // Skipped or changed files do not undo the write: the archive is complete at this point,
        // and 18 only tells the caller that it may not hold what was asked for.
        if (!skipped.empty() || !zip.ChangedFiles().empty()) {
            return kExitFilesSkipped;
        }
    } catch (const std::exception& error) {
        std::cerr << "zembra-zip: " << error.what() << "\n";
        return kExitFailed;
    }
    return kExitDone;
}
