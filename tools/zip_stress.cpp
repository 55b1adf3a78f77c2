// zip-stress: many trials of the two ways a write can go wrong from outside, run by hand:
//   kill -9 at a random moment while a new archive is written (the archive must then be
//   absent or whole), and several processes updating one archive at once (no addition may
//   be lost). Prints the figures; exit 1 when any trial went wrong.
//
//   zip-stress [KILL_TRIALS [CONCURRENT_TRIALS [WRITERS]]]   (defaults 200, 50, 4)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/process_runner.h"
#include "zip/lfn_file_stream.h"
#include "zip/zip_writer.h"

namespace {

using namespace zembra;
namespace fs = std::filesystem;

// Runs the ZIP writer in child processes and checks from outside what they leave on disk. A few
// generated files in a fresh temporary folder are the input for both experiments. In the first,
// one child writes a new archive and is killed after a random delay; in the second, several
// children add files to one archive at the same time. The parent only forks, waits and judges,
// reading each archive back through entriesOf, and the counts of bad outcomes decide the exit
// status.
void writeBytes(const fs::path& path, size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        // About one byte in seven is arbitrary and the others are a, b or c, so the data shrink
        // but still give the compressor real work.
        c = static_cast<char>(random() % 7 == 0 ? random() : 'a' + random() % 3);
    }
    TLFNFileStream out(path.string(), FileOpenMode::Create);
    out.write(bytes.data(), bytes.size());
    out.close();
}

// The entry names of a complete archive; nothing when it cannot be read whole.
std::optional<std::set<std::string>> entriesOf(const fs::path& archive) {
    try {
        TZipReader reader;
        reader.SetZipName(archive.string());
        reader.OpenArchive();
        // A directory that is damaged or was rebuilt by scanning counts as unreadable; otherwise a
        // cut-off archive could still pass as whole.
        if (!reader.DirectoryDamage().empty() || reader.EntriesCameFromScan()) {
            return std::nullopt;
        }
        std::set<std::string> names;
        for (int i = 0; i < reader.Count(); ++i) {
            names.insert(reader.Entry(i).Path());
        }
        return names;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int writeInChild(const fs::path& src, const fs::path& archive, const std::string& name) {
    // The parent returns at once with the child's process id and must wait for it; everything
    // below runs in the child alone.
    const pid_t child = ::fork();
    if (child != 0) {
        return child;
    }
    // The child leaves through _exit, so it never returns into main's loops and does not flush the
    // stdio buffers it inherited, which would print the parent's pending text twice. Status 3
    // marks a failed write.
    try {
        TZipWriter zip;
        zip.SetRootDir(src.string());
        // This is the test's own folder, so temporary files left by killed children go away with
        // it at the end.
        zip.SetTempPath(src.parent_path().string());
        zip.SetZipName(archive.string());
        zip.FilesList() = {name};
        zip.WriteArchive();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "writer failed: %s\n", e.what());
        ::_exit(3);
    }
    ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    zembra::ignoreFileSizeSignal();
    const int killTrials = argc > 1 ? std::atoi(argv[1]) : 200;
    const int concurrentTrials = argc > 2 ? std::atoi(argv[2]) : 50;
    const int writers = argc > 3 ? std::atoi(argv[3]) : 4;
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/zip-stress-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    const fs::path src = dir / "src";
    fs::create_directories(src);
    for (int i = 0; i < 3; ++i) {
        writeBytes(src / ("f" + std::to_string(i) + ".bin"), 700000, static_cast<unsigned>(i));
    }

    // How long one undisturbed write takes, to spread the kills over it.
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(writeInChild(src, dir / "timing.zip", "*.bin"), &status, 0);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    // The fixed seed repeats the same series of random numbers in each run, though the moment a
    // kill strikes still depends on the machine.
    std::mt19937 random(1);
    int absent = 0, whole = 0, broken = 0;
    for (int trial = 0; trial < killTrials; ++trial) {
        const fs::path archive = dir / "killed.zip";
        // Without this, an archive from the trial before would be counted as whole although the
        // present child was killed early.
        fs::remove(archive);
        // The delay runs from 0 to one and a half times the undisturbed time: for 200000 us it is
        // at most 300000. Some kills therefore come after the child has finished, which does no
        // harm, as its process id stays reserved until waitpid.
        const pid_t child = writeInChild(src, archive, "*.bin");
        ::usleep(static_cast<useconds_t>(random() % static_cast<unsigned>(micros * 3 / 2 + 1)));
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        if (!fs::exists(archive)) {
            ++absent;
        } else if (const auto names = entriesOf(archive); names && names->size() == 3) {
            ++whole;
        } else {
            ++broken;
        }
    }
    std::printf(
        "kill -9 while writing a new archive (%lld us undisturbed): %d trials, %d absent, "
        "%d whole, %d broken\n",
        static_cast<long long>(micros), killTrials, absent, whole, broken);

    int lost = 0, failed = 0;
    for (int trial = 0; trial < concurrentTrials; ++trial) {
        // Each trial has a new name, so the writers also compete over creating the archive, not
        // just over updating it.
        const fs::path archive = dir / ("shared" + std::to_string(trial) + ".zip");
        std::vector<pid_t> children;
        for (int k = 0; k < writers; ++k) {
            // Writers beyond the third repeat a file: four of them add f0, f1, f2 and f0 again.
            // That is why the check below expects min(writers, 3) names.
            children.push_back(writeInChild(src, archive, "f" + std::to_string(k % 3) + ".bin"));
        }
        for (const pid_t child : children) {
            ::waitpid(child, &status, 0);
            // A child ended by a signal counts as failed too, since its exit status means nothing
            // unless WIFEXITED holds.
            failed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
        }
        const auto names = entriesOf(archive);
        if (!names || names->size() != static_cast<size_t>(std::min(writers, 3))) {
            ++lost;
        }
    }
    std::printf(
        "%d writers updating one archive at once: %d trials, %d lost an addition, "
        "%d writers failed\n",
        writers, concurrentTrials, lost, failed);
    fs::remove_all(dir);
    // Absent archives are an allowed result of a kill and do not affect the status.
    return broken == 0 && lost == 0 && failed == 0 ? 0 : 1;
}
