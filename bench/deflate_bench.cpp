// Our deflate compressor and CRC-32 against zlib and libdeflate, in the same run, on corpora
// built from files on this machine: text (/usr/share/doc, /usr/include), binary (executables
// and libraries from /usr/bin, /usr/lib) and incompressible (random bytes), each at least 20 MB.
// zlib runs raw deflate with memLevel 8 and the default strategy at the same level; libdeflate
// runs its raw deflate at the same level. Every stream is inflated by zlib after its runs, outside
// the timing, and must give the corpus back (ours may also store the corpus as it is), or the
// benchmark fails and prints no ratio.
//
// The repetitions of all benchmarks run interleaved in random order, so that a change in the
// machine's load falls on ours and the peers alike; the last lines sum up, from the fastest of
// the repetitions (CPU time), and give the load average at the end:
//   crc32 ours_MBps=<x> zlib_MBps=<y> speed_ratio=<x/y>
//   <corpus> ours_MBps=<x> zlib_MBps=<y> speed_ratio=<x/y> size_ratio=<ours/zlib>  (level 6)
//   vs_libdeflate level=<L> corpus=<C> speed_ratio=<x/y> size_ratio=<ours/libdeflate>
//   load_average=<1 min> <5 min> <15 min>
// A filtered run (--benchmark_filter) prints only the lines whose benchmarks ran.
//
// --single=ours|zlib|libdeflate,<corpus>,<level> compresses once, prints the sizes and the
// stream's CRC-32 and exits, for counting instructions independently of the load:
//   valgrind --tool=callgrind --toggle-collect='*compressOurs*' deflate_bench --single=ours,text,6
//   valgrind --tool=callgrind --toggle-collect='*compressZlib*' deflate_bench --single=zlib,text,6

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "fastest_reporter.h"
#include "zip/crc32.h"
#include "zip/deflate.h"

namespace {

// 20 MiB, or 20,971,520 bytes. It is a multiple of 8, so the random fill in corpus() leaves no
// tail unfilled, and it fits easily in zlib's 32-bit lengths.
constexpr size_t kCorpusSize = 20u << 20;

// Appends files under root (sorted by path, each cut to perFileLimit) that accept() until
// corpus reaches target bytes.
void collect(std::string& corpus, const char* root, size_t target, size_t perFileLimit,
             bool (*accept)(const std::string&)) {
    namespace fs = std::filesystem;
    // Paths are gathered first and read later, because directory iteration has no defined order.
    // Sorting them makes the same set of files give the same corpus on each run.
    std::vector<fs::path> paths;
    // With an error_code the iterator does not throw: a root that is missing or cannot be opened
    // gives the end iterator, so the loop adds nothing. Errors from the file tests below are
    // overwritten by the next increment.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        // is_regular_file follows links, so links are ruled out separately; otherwise a library
        // and the links to it would put the same bytes in the corpus several times.
        if (it->is_regular_file(error) && !it->is_symlink(error)) {
            paths.push_back(it->path());
        }
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        // target counts the whole corpus, not what this call adds, so successive calls can top it
        // up. The test comes before a file is read, so the result may pass target by less than
        // perFileLimit.
        if (corpus.size() >= target) {
            return;
        }
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened or read leaves gcount() at 0 and is skipped. accept() sees
        // only the part that was kept, not the rest of a longer file.
        std::string bytes(perFileLimit, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
        if (!bytes.empty() && accept(bytes)) {
            corpus += bytes;
        }
    }
}

bool isText(const std::string& bytes) {
    // One zero byte within the part read is enough to turn a file away.
    return bytes.find('\0') == std::string::npos;
}

bool isElf(const std::string& bytes) {
    // The literal is split because E is a hex digit and would otherwise be taken into the \x7F
    // escape. Content shorter than four bytes compares unequal.
    return bytes.compare(0, 4,
                         "\x7F"
                         "ELF") == 0;
}

// Repeats the corpus when the machine has fewer such files than wanted.
std::string atLeast(std::string corpus) {
    if (corpus.empty()) {
        throw std::runtime_error("no files for a corpus");
    }
    // The size is fixed before the loop, so each pass copies from the original files. With 8 MiB
    // found, the corpus grows to 16 MiB and then by the last 4 MiB. Copies lie this far apart, so
    // deflate, which looks back at most 32 KiB, gains from the repetition only if very little was
    // found.
    const size_t found = corpus.size();
    while (corpus.size() < kCorpusSize) {
        corpus.append(corpus, 0, std::min(found, kCorpusSize - corpus.size()));
    }
    return corpus;
}

// Builds a corpus on first request and keeps it for the life of the program. Callers hold on to
// the returned reference, which stays valid because a map does not move its elements when others
// are added.
const std::string& corpus(const std::string& name) {
    static std::map<std::string, std::string> corpora;
    auto it = corpora.find(name);
    if (it != corpora.end()) {
        return it->second;
    }
    std::string bytes;
    if (name == "text") {
        // The first folder fills at most about half, so that both kinds of text are present; the
        // second call brings the total up to the full size, making up for whatever the first
        // lacked.
        collect(bytes, "/usr/share/doc", kCorpusSize / 2, 1 << 20, isText);
        collect(bytes, "/usr/include", kCorpusSize, 1 << 20, isText);
        bytes = atLeast(std::move(bytes));
    } else if (name == "binary") {
        collect(bytes, "/usr/bin", kCorpusSize / 2, 2 << 20, isElf);
        collect(bytes, "/usr/lib", kCorpusSize, 2 << 20, isElf);
        bytes = atLeast(std::move(bytes));
    } else {
        // Any name other than the two above gets random bytes. The seed is fixed, so they are the
        // same on each run.
        std::mt19937_64 random(20240601);
        bytes.resize(kCorpusSize);
        for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const uint64_t value = random();
            std::memcpy(bytes.data() + i, &value, 8);
        }
    }
    return corpora.emplace(name, std::move(bytes)).first->second;
}

// Feeds our compressor from one string and collects its output in another, so no file access
// enters the timing. Both are held by reference and must outlive the object.
struct MemoryStreams : zembra::DeflateStreams {
    MemoryStreams(const std::string& input, std::string& output) : input(input), output(output) {}
    size_t read(uint8_t* data, size_t size) override {
        // Cut to what is left, so reads past the end return 0.
        size = std::min(size, input.size() - position);
        std::memcpy(data, input.data() + position, size);
        position += size;
        return size;
    }
    void write(const uint8_t* data, size_t size) override {
        // The output string is never grown here: it must already be large enough for everything
        // written, which the callers see to when they allocate it.
        std::memcpy(output.data() + written, data, size);
        written += size;
    }
    const std::string& input;
    std::string& output;
    size_t position = 0;
    size_t written = 0;
};

// Filled by compressBenchmark and read by the summary in main, since the reporter is asked only
// for times.
std::map<std::string, size_t> compressedSizes;  // "ours/text/6" → bytes

// What one compression wrote: its size and whether it is a deflate stream (ours stores a
// file that does not shrink as it is).
struct Compressed {
    size_t size = 0;
    bool deflated = true;
};

Compressed compressOurs(const std::string& input, std::string& output, int level) {
    zembra::DeflateCompressor compressor;  // the buffers of one write operation
    MemoryStreams streams(input, output);
    uint16_t flags = 0;
    uint16_t method = 8;
    uint16_t attributes = 2;
    const std::string name = "corpus";
    compressor.compress(streams, level, zembra::DeflateEntry{flags, method, attributes, name});
    return {streams.written, method == 8};
}

size_t compressZlib(const std::string& input, std::string& output, int level) {
    z_stream z{};
    // Negative window bits select raw deflate, without zlib's header and checksum, here with a 32
    // KiB window. The zeroed z_stream makes zlib use its default allocators.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // zlib's input pointer is not const by default, but deflate only reads from it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = reinterpret_cast<Bytef*>(output.data());
    z.avail_out = static_cast<uInt>(output.size());
    // The whole input goes through in one call. Z_STREAM_END comes back only when all of it was
    // compressed and fitted in the output; a full buffer would give another code and end in the
    // exception.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    const size_t size = z.total_out;
    deflateEnd(&z);
    return size;
}

// One compressor per call, as ours makes one per write operation.
size_t compressLibdeflate(const std::string& input, std::string& output, int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (compressor == nullptr) {
        throw std::runtime_error("libdeflate_alloc_compressor");
    }
    const size_t size = libdeflate_deflate_compress(compressor, input.data(), input.size(),
                                                    output.data(), output.size());
    libdeflate_free_compressor(compressor);
    if (size == 0) {
        throw std::runtime_error("libdeflate_deflate_compress");
    }
    return size;
}

enum class Compressor { ours, zlib, libdeflate };

Compressor compressorNamed(const std::string& name) {
    if (name == "ours") {
        return Compressor::ours;
    }
    if (name == "zlib") {
        return Compressor::zlib;
    }
    if (name == "libdeflate") {
        return Compressor::libdeflate;
    }
    throw std::runtime_error("no compressor " + name);
}

Compressed compress(Compressor who, const std::string& input, std::string& output, int level) {
    switch (who) {
        case Compressor::ours:
            return compressOurs(input, output, level);
        case Compressor::zlib:
            return {compressZlib(input, output, level), true};
        case Compressor::libdeflate:
            return {compressLibdeflate(input, output, level), true};
    }
    throw std::logic_error("compressor");
}

// True when zlib inflates the raw deflate stream to exactly the expected bytes (or, for a
// stream that is not deflated, it is those bytes).
bool givesBack(const char* stream, const Compressed& compressed, const std::string& expected) {
    if (!compressed.deflated) {
        return compressed.size == expected.size() &&
               std::memcmp(stream, expected.data(), expected.size()) == 0;
    }
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        return false;
    }
    std::string inflated(expected.size() + 1, '\0');  // room for one byte too many
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream));
    z.avail_in = static_cast<uInt>(compressed.size);
    z.next_out = reinterpret_cast<Bytef*>(inflated.data());
    z.avail_out = static_cast<uInt>(inflated.size());
    const int result = inflate(&z, Z_FINISH);
    const bool whole = result == Z_STREAM_END && z.avail_in == 0 && z.total_out == expected.size();
    inflateEnd(&z);
    return whole && std::memcmp(inflated.data(), expected.data(), expected.size()) == 0;
}

void compressBenchmark(benchmark::State& state, const std::string& key, const std::string& name,
                       int level, Compressor who) {
    const std::string& input = corpus(name);
    std::string output(input.size() + input.size() / 8 + 4096, '\0');
    Compressed compressed;
    for (auto _ : state) {
        compressed = compress(who, input, output, level);
        benchmark::DoNotOptimize(output.data());
    }
    if (!givesBack(output.data(), compressed, input)) {
        state.SkipWithError("the stream does not inflate to the corpus");
        return;
    }
    compressedSizes[key] = compressed.size;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
    state.counters["ratio"] =
        static_cast<double>(compressed.size) / static_cast<double>(input.size());
}

void crcBenchmark(benchmark::State& state, bool ours) {
    const std::string& input = corpus("incompressible");
    uint32_t crc = 0;
    for (auto _ : state) {
        // The qualified names matter: zembra::crc32 is ours and ::crc32 is zlib's. Both start from
        // 0 and take the whole corpus in one call.
        crc = ours ? zembra::crc32(0, input.data(), input.size())
                   : static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(input.data()),
                                                   static_cast<uInt>(input.size())));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

const char* const kCorpora[] = {"text", "binary", "incompressible"};
const int kLevels[] = {1, 6, 9};

// --single=ours|zlib|libdeflate,<corpus>,<level>: one compression; false when the argument is
// not that.
bool runSingle(const std::string& argument) {
    const std::string prefix = "--single=";
    if (argument.rfind(prefix, 0) != 0) {
        return false;
    }
    const std::string value = argument.substr(prefix.size());
    const size_t first = value.find(',');
    const size_t second = value.find(',', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
        throw std::runtime_error("--single wants ours|zlib|libdeflate,<corpus>,<level>");
    }
    const Compressor who = compressorNamed(value.substr(0, first));
    const std::string& input = corpus(value.substr(first + 1, second - first - 1));
    const int level = std::stoi(value.substr(second + 1));
    std::string output(input.size() + input.size() / 8 + 4096, '\0');
    const Compressed compressed = compress(who, input, output, level);
    if (!givesBack(output.data(), compressed, input)) {
        throw std::runtime_error("the stream does not inflate to the corpus");
    }
    // The stream's CRC-32 shows whether a change of the compressor kept every byte.
    std::printf("%s %zu -> %zu crc32=%08x\n", value.c_str(), input.size(), compressed.size,
                zembra::crc32(0, output.data(), compressed.size));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && runSingle(argv[1])) {
        return 0;
    }
    for (const char* name : kCorpora) {
        for (int level : kLevels) {
            for (const char* who : {"ours", "zlib", "libdeflate"}) {
                const std::string key = std::string(who) + "/" + name + "/" + std::to_string(level);
                benchmark::RegisterBenchmark(
                    key.c_str(),
                    [key, name = std::string(name), level,
                     compressor = compressorNamed(who)](benchmark::State& state) {
                        compressBenchmark(state, key, name, level, compressor);
                    })
                    ->Unit(benchmark::kMillisecond)
                    ->Repetitions(level == 6 ? 5 : 3)
                    ->ReportAggregatesOnly(false);
            }
        }
    }
    for (bool ours : {true, false}) {
        benchmark::RegisterBenchmark(ours ? "ours/crc32" : "zlib/crc32",
                                     [ours](benchmark::State& state) { crcBenchmark(state, ours); })
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5);
    }

    zembra::bench::initializeInterleaved(argc, argv);
    zembra::bench::FastestReporter reporter(zembra::bench::FastestReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // One summary line; corpusName names the corpus whose bytes were processed.
    const auto line = [&](const std::string& label, const std::string& oursKey,
                          const std::string& zlibKey, const std::string& corpusName,
                          bool withSize) {
        const auto ours = reporter.fastest.find(oursKey);
        const auto zlib = reporter.fastest.find(zlibKey);
        if (ours == reporter.fastest.end() || zlib == reporter.fastest.end()) {
            return;
        }
        const double megabytes = static_cast<double>(corpus(corpusName).size()) / 1e6;
        const double oursSpeed = megabytes / ours->second;
        const double zlibSpeed = megabytes / zlib->second;
        std::printf("%s ours_MBps=%.1f zlib_MBps=%.1f speed_ratio=%.3f", label.c_str(), oursSpeed,
                    zlibSpeed, oursSpeed / zlibSpeed);
        if (withSize) {
            std::printf(" size_ratio=%.4f", static_cast<double>(compressedSizes[oursKey]) /
                                                static_cast<double>(compressedSizes[zlibKey]));
        }
        std::printf("\n");
    };
    for (int level : kLevels) {
        if (level == 6) {
            continue;
        }
        for (const char* name : kCorpora) {
            const std::string suffix = std::string(name) + "/" + std::to_string(level);
            line(std::string(name) + "_level" + std::to_string(level), "ours/" + suffix,
                 "zlib/" + suffix, name, true);
        }
    }
    line("crc32", "ours/crc32", "zlib/crc32", "incompressible", false);
    for (const char* name : kCorpora) {
        const std::string suffix = std::string(name) + "/6";
        line(name, "ours/" + suffix, "zlib/" + suffix, name, true);
    }
    for (int level : kLevels) {
        for (const char* name : kCorpora) {
            const std::string suffix = std::string(name) + "/" + std::to_string(level);
            const auto ours = reporter.fastest.find("ours/" + suffix);
            const auto peer = reporter.fastest.find("libdeflate/" + suffix);
            if (ours == reporter.fastest.end() || peer == reporter.fastest.end()) {
                continue;
            }
            std::printf("vs_libdeflate level=%d corpus=%s speed_ratio=%.3f size_ratio=%.4f\n",
                        level, name, peer->second / ours->second,
                        static_cast<double>(compressedSizes["ours/" + suffix]) /
                            static_cast<double>(compressedSizes["libdeflate/" + suffix]));
        }
    }
    if (std::ifstream load("/proc/loadavg"); load) {
        std::string one, five, fifteen;
        load >> one >> five >> fifteen;
        std::printf("load_average=%s %s %s\n", one.c_str(), five.c_str(), fifteen.c_str());
    }
    return 0;
}
