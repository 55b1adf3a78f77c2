// Names the database takes for one release: found by the server's own comparison, reported
// with their lines.
#include "dupe/release_import.h"

#include <algorithm>

namespace zembra {

// Writes the notes first and throws after them, so a strict run still says which lines clash.
// Callers come here before anything is committed or swapped in, which is why the throw leaves
// DUPES as it was.
void ReleaseImporter::reportMerged(const std::vector<std::string>& merged, bool strict,
                                   std::ostream& notes) {
    // Ends the line rewritten in place and joins its thread, so that no redraw lands among the
    // notes when both go to one terminal.
    progress_.finish();
    for (const std::string& note : merged) {
        notes << "zembra-dupe-import: " << note << "\n";
    }
    if (strict && !merged.empty()) {
        throw ImportError("--strict: " + std::to_string(merged.size()) +
                          " names would be merged with others; nothing was imported");
    }
}

std::string ReleaseImporter::storedNote(const std::string& place, std::string_view name,
                                        std::string_view stored) {
    return place + ": " + quoted(name) + " is the same release as " + quoted(stored) +
           " in the database, which keeps its name and takes this date";
}

// Needs the scratch table filled and DUPES without the import's own rows, or the second query
// would compare the import with itself.
std::vector<std::string> ReleaseImporter::mergedNames(ReleaseSet& releases, size_t& distinct) {
    progress_.begin("looking for names the database takes for one");
    struct Note {
        uint64_t sequence;
        std::string text;
    };
    std::vector<Note> notes;
    const auto sequenceOf = [](const std::optional<std::string>& text) {
        return std::stoull(text.value_or("0"));
    };
    // Every later line of a release named more than once, with its group's first line,
    // the groups as the server makes them; one sort of the lines.
    std::optional<ResultSet> within =
        query(std::string("SELECT SEQ, FIRST FROM (SELECT SEQ,"
                          " COUNT(*) OVER (PARTITION BY NAME) AS COPIES,"
                          " MIN(SEQ) OVER (PARTITION BY NAME) AS FIRST FROM ") +
              kScratchTable + ") AS g WHERE COPIES > 1 AND SEQ <> FIRST");
    ResultSet::Row row;
    size_t repeated = 0;
    while (within->fetchRow(row)) {
        const ReleaseRecord& line = releases.bySequence(sequenceOf(row[0]));
        const ReleaseRecord& first = releases.bySequence(sequenceOf(row[1]));
        ++repeated;
        notes.push_back({line.sequence, releases.place(line) + ": " + quoted(line.nameView()) +
                                            " is the same release as " + quoted(first.nameView()) +
                                            " (" + releases.place(first) +
                                            "); the later line's date is kept"});
    }
    // The first line of a group is not counted in repeated: 10 lines with one release named three
    // times and another twice give 2 + 1 repeats, so 7 distinct.
    distinct = releases.records().size() - repeated;
    // The join matches as the column's collation does, the casts compare bytes: a name stored in
    // other letter case is noted if the collation ignores case, one stored byte for byte the same
    // is not.
    std::optional<ResultSet> stored =
        query(std::string("SELECT i.SEQ, d.DUPES_DIR FROM ") + kScratchTable +
              " AS i JOIN DUPES AS d ON d.DUPES_DIR = i.NAME"
              " WHERE CAST(d.DUPES_DIR AS BINARY) <> CAST(i.NAME AS BINARY)");
    while (stored->fetchRow(row)) {
        const ReleaseRecord& line = releases.bySequence(sequenceOf(row[0]));
        notes.push_back({line.sequence,
                         storedNote(releases.place(line), line.nameView(), row[1].value_or(""))});
        storedSpellingsDiffer_ = true;
    }
    // A line can have a note from either query; the stable sort keeps the one about an earlier
    // line ahead of the one about the stored name.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b) { return a.sequence < b.sequence; });
    std::vector<std::string> texts;
    for (Note& note : notes) {
        texts.push_back(std::move(note.text));
    }
    return texts;
}

// The way for a load that skipped nothing, where no scratch table gives sequence numbers: names
// come from the new table and byName leads back to their lines. It must run before importReleases
// gives that table the stored spellings, which would leave nothing to find.
std::vector<std::string> ReleaseImporter::storedSpellings(const ReleaseSet& releases) {
    const std::vector<std::string> ranges = keyRanges(releases, "n.DUPES_DIR");
    // Per range: the import's name and the stored one.
    std::vector<std::vector<std::pair<std::string, std::string>>> found(ranges.size());
    // Each part appends only to found[part], and the outer vector is sized beforehand, so the
    // workers need no lock.
    inParallel(ranges.size(), [&](DatabaseConnection& connection, size_t part) {
        std::optional<ResultSet> stored = connection.query(
            std::string("SELECT n.DUPES_DIR, d.DUPES_DIR FROM ") + kNewTable +
            " AS n JOIN DUPES AS d ON d.DUPES_DIR = n.DUPES_DIR WHERE " + ranges[part] +
            " AND CAST(d.DUPES_DIR AS BINARY) <> CAST(n.DUPES_DIR AS BINARY)");
        if (!stored) {
            throw ImportError("the database refused the import: " + connection.error());
        }
        ResultSet::Row row;
        while (stored->fetchRow(row)) {
            found[part].emplace_back(row[0].value_or(""), row[1].value_or(""));
        }
    });
    std::vector<std::pair<uint64_t, std::string>> notes;
    for (const auto& pairs : found) {
        for (const auto& [name, storedName] : pairs) {
            const ReleaseRecord* line = releases.byName(name);
            if (line == nullptr) {
                throw ImportError("the database holds a name that was not sent: " + name);
            }
            notes.emplace_back(line->sequence, storedNote(releases.place(*line), name, storedName));
            storedSpellingsDiffer_ = true;
        }
    }
    std::sort(notes.begin(), notes.end());
    std::vector<std::string> texts;
    for (auto& note : notes) {
        texts.push_back(std::move(note.second));
    }
    return texts;
}

}  // namespace zembra
