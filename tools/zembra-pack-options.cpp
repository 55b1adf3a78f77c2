/*
 * Reads zembra-pack's command line into PackOptions and builds the help text that goes with it.
 * parsePackOptions binds most options straight to fields, collects the others in local variables,
 * lets cli::parse run and then checks and stores what was collected. The help comes from
 * packUsage, which lists volume sizes and compression levels out of the archiver descriptions.
 * compressionLevelByWord turns a level's first word into its index in such a caption list, the
 * same number the help prints before the caption.
 */
#include "zembra-pack-options.h"
#include "cli/command_line.h"

#include "archivers/archiver_compression.h"
#include "dupe/dupe_check.h"
#include "platform/registry.h"

namespace zembra {

static_assert(kExitUsage == cli::kUsageStatus, "a wrong command line ends as in every tool");

namespace {

// Numbering starts at 0, because the number shown is the caption's index. The items "store" and
// "good" become "0 store, 1 good" when numbered and "store, good" when not.
std::string listOf(const std::vector<std::string>& items, bool numbered) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        text += (i ? ", " : "") + (numbered ? std::to_string(i) + " " : "") + items[i];
    }
    return text;
}

// The text in lines of at most 79 characters, each starting with indent, broken at ", ".
std::string wrapped(const std::string& text, const std::string& indent) {
    std::string result;
    std::string line = indent;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(", ", start);
        // The comma and blank stay with the piece before them, so a broken line ends in its comma
        // and the next one starts with an item.
        end = end == std::string::npos ? text.size() : end + 2;
        const std::string piece = text.substr(start, end - start);
        // The limit of 80 counts the blank that ends a piece: a line filled to 80 with it prints
        // as 79 once the break trims it. The first test keeps the first piece on the first line
        // however long it is, since breaking there would put out an empty line.
        if (line.size() > indent.size() && line.size() + piece.size() > 80) {
            result += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
            // Continuation lines go two columns deeper, which sets them apart from the start of
            // the next list.
            line = indent + "  ";
        }
        line += piece;
        start = end;
    }
    return result + line + "\n";
}

// Sizes are listed without numbers because --volume-size takes the size itself, while
// --compression also accepts the number, so those captions carry theirs.
std::string archiverChoices(const char* name, const ArchiverDescription& description) {
    return wrapped(std::string(name) +
                       " volume sizes: " + listOf(description.volumeSizeCaptions, false),
                   "  ") +
           wrapped(
               std::string(name) + " compression: " + listOf(description.compressionCaptions, true),
               "  ");
}

}  // namespace

// Compares wanted with the first word of each caption, ignoring ASCII letter case, and returns the
// index of the first match or -1. Where two captions start with the same word, the earlier one
// wins. Numbers and whole captions of several words do not match here.
int compressionLevelByWord(const std::string& wanted, const std::vector<std::string>& captions) {
    // Changes only A to Z, so the result does not depend on the locale and the bytes of UTF-8
    // letters pass through as they are.
    auto lower = [](std::string text) {
        for (char& c : text) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return text;
    };
    for (size_t i = 0; i < captions.size(); ++i) {
        // A caption without a blank is taken whole, since find then gives npos and substr stops at
        // the end. One closing exclamation mark is dropped, so a caption such as "Fast! (large)"
        // is found by "fast".
        std::string word = captions[i].substr(0, captions[i].find(' '));
        if (!word.empty() && word.back() == '!') {
            word.pop_back();
        }
        // An empty wanted is refused explicitly, because a caption that is empty or starts with a
        // blank yields an empty word and would otherwise match it.
        if (!wanted.empty() && lower(wanted) == lower(word)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Only the tables of sizes and compression levels are generated here. The option list, the
// defaults and the exit statuses are fixed text, so a change to an option in parsePackOptions has
// to be made here too. The plus signs matter: a literal can be joined to the std::string that
// archiverChoices returns, but not to another literal.
std::string packUsage() {
    return "usage: zembra-pack --source FOLDER [options]\n"
           "\n"
           "Makes one release as the Zembra window's Packaging tab does: the archiver packs\n"
           "the source folder into numbered volumes in the target directory, the disks tag\n"
           "gets the volume count, file_id.diz and the NFO are generated from the clean\n"
           "templates, and every volume is zipped with the NFO, the file_id.diz and the\n"
           "additional file into one ZIP per disk (the volumes and description files are\n"
           "removed once zipped). Whatever is not given comes from the settings the window\n"
           "uses, and names not given are proposed from the release name as the window\n"
           "proposes them. zembra-pack reads the settings; it never changes them.\n"
           "\n"
           "Folders and names:\n"
           "  --source FOLDER          the folder to pack (required)\n"
           "  --base FOLDER            the base folder under which the release is made\n"
           "                           (default: the package base folder of the settings,\n"
           "                           else ~/Releases, made when first needed; a relative\n"
           "                           folder stored there lies in the program's folder)\n"
           "  --target NAME            the target folder inside the base folder, one folder\n"
           "                           name (no \"/\", not \".\" or \"..\"; default:\n"
           "                           the release name with dots for blanks, \"-\" and the\n"
           "                           short group name, e.g. Some.Great.Tool.Pro-VLT)\n"
           "  --inner NAME             the volumes' file name, at most 8 characters, lower\n"
           "                           case (default: proposed, e.g. vlt-sgtp)\n"
           "  --outer NAME             the ZIPs' file name before the disk number, at most 6\n"
           "                           characters, lower case (default: proposed, e.g. vlt-sg)\n"
           "\n"
           "Archiver:\n"
           "  --archiver arj|rar|ace   the archiver (default: the one last chosen)\n"
           "  --volume-size SIZE       one of the archiver's volume sizes, with or without\n"
           "                           \"kb\" (default: the archiver's stored choice)\n"
           "  --compression LEVEL      the archiver's compression, by its number, its name\n"
           "                           or its first word (store, good, fastest, ...)\n"
           "                           (default: the archiver's stored choice)\n"
           "  --options TEXT           other options for the archiver: switches only (each\n"
           "                           word begins with \"-\"; double quotes group words and\n"
           "                           must pair up) (default: the archiver's stored other\n"
           "                           options)\n"
           "  --recurse                pack the subfolders too\n"
           "  --no-recurse             pack the source folder's own files only\n"
           "                           (default for both: as last chosen in the window)\n"
           "\n"
           "Release information:\n"
           "  --tag NAME=VALUE         the value of a release tag, over the stored tag rows\n"
           "                           (repeatable; the name must be one of the rows, any\n"
           "                           letter case, e.g. --tag Cracker=\"Team X\")\n"
           "  --release-name NAME      the same as --tag Release-Name=NAME\n"
           "  --release-notes FILE     the release notes, a UTF-8 text file (- reads\n"
           "                           standard input)\n"
           "  --install-notes FILE     the installation notes, a UTF-8 text file (- reads\n"
           "                           standard input)\n"
           "  --copy-nfo               leave a dated copy of the NFO (MMDDYY.<release>.nfo) in\n"
           "                           the base folder\n"
           "  --no-copy-nfo            leave no such copy\n"
           "                           (default for both: as last chosen in the window)\n"
           "  --sfv                    write <outer name>.sfv (the CRC-32 of every ZIP) into\n"
           "                           the target directory\n"
           "  --no-sfv                 write no SFV\n"
           "                           (default for both: as last chosen in the window)\n"
           "\n"
           "Running:\n"
           "  --yes                    go on when the target directory already exists, and\n"
           "                           pack a file_id.diz or NFO that breaks the release\n"
           "                           rules (the window's questions; without --yes the run\n"
           "                           stops); the files of an earlier release in the\n"
           "                           target (its volumes, ZIPs, SFV and our leftovers)\n"
           "                           are listed, and removed once the new volumes are\n"
           "                           made; nothing else in the folder is touched\n"
           "  --no-wait                stop at once when another run holds the target\n"
           "                           directory (default: say who holds it and wait)\n"
           "  --resume                 go on with a release an earlier run stopped (a\n"
           "                           Cancel, Ctrl-C or a killed run): prove the disks\n"
           "                           done and zip the volumes left in the target as the\n"
           "                           disks they are; nothing is packed again\n"
           "  --dry-run                print the plan (target directory, names, the program\n"
           "                           and its arguments one by one, disk names) and what\n"
           "                           would stop the run, touching nothing; exit status 1\n"
           "                           where the run would stop\n"
           "  --dupe-check[=warn]      first search the dupe database for the target folder's\n"
           "                           exact name: a dupe stops the run, and so does a failed\n"
           "                           search unless =warn\n"
           "  --jobs N                 zip up to N disks at once (default: the jobs\n"
           "                           setting, else one per processor; 1 zips one disk\n"
           "                           after another)\n"
           "  --settings-file FILE     read the settings from this store instead of\n"
           "                           $ZEMBRA_REGISTRY_FILE or, without it,\n"
           "                           $XDG_CONFIG_HOME/zembra/registry.sqlite\n"
           "                           (~/.config/zembra/registry.sqlite)\n"
           "  --help                   this text\n"
           "  --version                the program's version\n"
           "\n"
           "Volume sizes and compression levels:\n" +
           archiverChoices("arj", arjDescription()) + archiverChoices("rar", rarDescription()) +
           archiverChoices("ace", aceDescription()) +
           "\n"
           "Progress goes to standard output: one bar over all disks on a terminal, plain\n"
           "lines otherwise. Ctrl-C (or SIGTERM) stops the archiver while it runs, or the run\n"
           "after the disks being zipped, as the window's Cancel does; zembra-pack then says\n"
           "\"interrupted\", names the disks done and ends with status 1.\n"
           "The finished release is checked as zembra-check would: each finding is printed\n"
           "(error|warning <file>: <message>), then \"release made and checked\".\n"
           "Exit status: 0 the release is made and its check found no error; 1 the release\n"
           "was not made (the message says why; an earlier release is left as it was);\n"
           "2 a wrong command line; 3 stopped by a dupe (--dupe-check found the target\n"
           "folder's name); 4 the release was made, but its check found errors (they are\n"
           "printed).\n"
           "\n"
           "Example:\n"
           "  zembra-pack --source ~/build/tool --archiver arj \\\n"
           "      --release-name \"Some Great Tool Pro\" --copy-nfo\n";
}

// Returns a status when the program should end at once, and nullopt when options is filled and the
// run may go on. Values checked after the parse are refused by throwing UsageError, and options
// may be partly filled by then. Fields whose option was not given keep what the caller put there,
// which is how the stored settings can still apply.
std::optional<int> parsePackOptions(int argc, const char* const* argv, PackOptions& options) {
    CLI::App app;
    cli::configure(app, "zembra-pack");
    // An option given again takes its last value; the paired flags below go by order given.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // The help keeps its own layout: the man page is made from it, tables and example whole.
    app.formatter_fn([](const CLI::App*, std::string, CLI::AppFormatMode) { return packUsage(); });
    // Options that take one text each and are stored without a check of their content; a new one
    // of this kind needs just a row here and its lines in packUsage.
    const std::pair<const char*, std::optional<std::string>*> texts[] = {
        {"--source", &options.source},
        {"--base", &options.base},
        {"--target", &options.target},
        {"--inner", &options.inner},
        {"--outer", &options.outer},
        {"--archiver", &options.archiver},
        {"--volume-size", &options.volumeSize},
        {"--compression", &options.compression},
        {"--options", &options.otherOptions},
        {"--release-notes", &options.releaseNotesFile},
        {"--install-notes", &options.installNotesFile},
        {"--settings-file", &options.settingsFile},
    };
    // The library keeps a reference to each field and writes to it during the parse, so what is
    // bound must live until then. The pointers lead to members of options, which outlive this
    // loop.
    for (const auto& [name, field] : texts) {
        app.add_option(name, *field);
    }
    std::string jobs;
    // The handle is kept to ask later whether --jobs was given, which the text alone could not
    // tell from an empty value.
    CLI::Option* jobsOption = app.add_option("--jobs", jobs);
    // --tag and --release-name set the same rows; kept in the order given, the last one wins.
    std::vector<std::string> assignments;
    // trigger_on_parse runs the callback at each occurrence. Without it the callback would run
    // once after the parse, and the take-last policy set above would leave just the final --tag.
    app.add_option_function<std::string>(
           "--tag", [&](const std::string& assignment) { assignments.push_back(assignment); })
        ->trigger_on_parse();
    // Becomes an ordinary assignment: "--release-name Tool" adds "Release-Name=Tool" to the same
    // list. A name that contains an equals sign survives, because the split below is made at the
    // first one, which is the one added here.
    app.add_option_function<std::string>(
           "--release-name",
           [&](const std::string& name) { assignments.push_back("Release-Name=" + name); })
        ->trigger_on_parse();
    // --dupe-check alone or =stop, =warn; it never takes the next word.
    std::string dupeCheck;
    // The braces give the value that the bare flag stands for, so "--dupe-check" stores "stop" and
    // "--dupe-check=warn" stores "warn".
    CLI::Option* dupeOption = app.add_flag("--dupe-check{stop}", dupeCheck);
    // --x and --no-x: the last one given counts; neither leaves the stored choice.
    auto paired = [&app](const std::string& name, std::optional<bool>& field) {
        app.add_flag_callback("--" + name, [&field] { field = true; })->trigger_on_parse();
        app.add_flag_callback("--no-" + name, [&field] { field = false; })->trigger_on_parse();
    };
    paired("recurse", options.recurse);
    paired("copy-nfo", options.copyNfo);
    paired("sfv", options.sfv);
    app.add_flag("--yes", options.yes);
    app.add_flag("--no-wait", options.noWait);
    app.add_flag("--resume", options.resume);
    app.add_flag("--dry-run", options.dryRun);
    // A flag with a value ("--yes=no") is a mistake, not a quiet no.
    for (CLI::Option* option : app.get_options()) {
        // An expected minimum of 0 picks out the flags, since the options with a value need at
        // least one word. --dupe-check is exempt because it needs its "=warn". The loop has to
        // stand after the last flag is added and before the parse, or a flag would miss the
        // setting.
        if (option != dupeOption && option->get_expected_min() == 0) {
            option->disable_flag_override();
        }
    }
    // The fields, the lists and the option handles are filled by this call, so everything that
    // inspects them comes after it. A status returned here skips those checks.
    if (std::optional<int> status = cli::parse(app, argc, argv)) {
        return status;
    }
    // The handle is true only when the option was on the command line; otherwise options.jobs is
    // left alone.
    if (*jobsOption) {
        // Digits only, so "-1", "+2" and "4x" are refused, as is an empty value. The limit of four
        // digits keeps the number at 9999 or below, so std::stoi cannot overflow.
        const bool digits = !jobs.empty() && jobs.size() <= 4 &&
                            jobs.find_first_not_of("0123456789") == std::string::npos;
        if (!digits) {
            throw UsageError("--jobs wants a number of disks zipped at once, not \"" + jobs + "\"");
        }
        options.jobs = std::stoi(jobs);
    }
    // "Cracker=Team X" becomes the pair "Cracker" and "Team X", and "Cracker=" gives an empty
    // value. Repeated names are all passed on in order, and whether a name belongs to a known row
    // is not checked here.
    for (const std::string& assignment : assignments) {
        const size_t equals = assignment.find('=');
        if (equals == std::string::npos || equals == 0) {
            throw UsageError("--tag wants NAME=VALUE, not \"" + assignment + "\"");
        }
        options.tags.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
    }
    if (*dupeOption) {
        // The mode is parsed only to refuse a wrong word as a usage error; what is stored is the
        // text itself.
        if (!parseDupeCheckMode(dupeCheck)) {
            throw UsageError("--dupe-check takes =warn or =stop, not \"" + dupeCheck + "\"");
        }
        options.dupeCheck = dupeCheck;
    }
    return std::nullopt;
}

}  // namespace zembra
