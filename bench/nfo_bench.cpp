// Opening a 10 MB NFO: zembra-nfo's way (read, detect the encoding, decode, show on the cell
// grid and paint the first screen) against a plain QPlainTextEdit given the same text in its
// default font. Prints:
//   nfo10mb ours_s=<x> plain_s=<y> ratio=<x/y>
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "nfoview/nfo_editor.h"
#include "nfoview/nfo_text.h"

namespace {

using zembra::bench::secondsSince;

// Asking for a name not seen before creates an empty list. The map is static and keeps its
// elements in place, so a returned reference stays valid as other names are added.
std::vector<double>& timings(const std::string& name) {
    static std::map<std::string, std::vector<double>> all;
    return all[name];
}

// 10 MB of CP437 art and text lines of 80 columns, CR LF ended.
const QString& nfoPath() {
    // The static's initializer runs on the first call only, so both benchmarks read the same file.
    static const QString path = [] {
        const QString file =
            QString::fromStdString((zembra::bench::benchWorkDir("nfo_bench") / "big.nfo").string());
        std::string bytes;
        const std::string art = "\xDB\xDB\xB2\xB1\xB0  \xC9\xCD\xCD\xBB \xDC\xDF ";
        const std::string text = " a release of a great tool, packed with care ";
        while (bytes.size() < 10'000'000) {
            std::string line;
            while (line.size() < 80) {
                line += (bytes.size() / 82) % 3 ? art : text;
            }
            // Either pattern overshoots to 90 bytes (6 x 15 or 2 x 45) and is cut to 80. The loop
            // stops after 121,952 lines, at 10,000,064 bytes.
            bytes += line.substr(0, 80) + "\r\n";
        }
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            std::exit(1);
        }
        return file;
    }();
    return path;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::exit(1);
    }
    return file.readAll();
}

void ours(benchmark::State& state) {
    // Fetched ahead of the loop, so that generating the file never falls into a measured time.
    const QString path = nfoPath();
    for (auto _ : state) {
        zembra::NfoEditor view;
        view.resize(700, 500);
        view.setReadOnly(true);
        view.show();
        const auto start = std::chrono::steady_clock::now();
        const QByteArray bytes = readAll(path);
        // Only a view into bytes, which must outlive the decoding.
        const std::string_view data(bytes.constData(), size_t(bytes.size()));
        view.setViewLines(
            zembra::splitNfoLines(zembra::decodeNfo(data, zembra::detectNfoEncoding(data))));
        // repaint() paints before it returns, while update() would only queue the painting and
        // leave it out of the time.
        view.viewport()->repaint();
        const double seconds = secondsSince(start);
        // Checked after the clock is read; a complete load is well above this limit.
        if (view.document()->blockCount() < 100'000) {
            state.SkipWithError("the text did not arrive");
            return;
        }
        state.SetIterationTime(seconds);
        timings("ours").push_back(seconds);
    }
}

void plain(benchmark::State& state) {
    const QString path = nfoPath();
    for (auto _ : state) {
        QPlainTextEdit view;
        view.resize(700, 500);
        view.setReadOnly(true);
        view.setLineWrapMode(QPlainTextEdit::NoWrap);
        view.show();
        const auto start = std::chrono::steady_clock::now();
        const QByteArray bytes = readAll(path);
        // The encoding is given, so this side spends no time on detection.
        view.setPlainText(zembra::decodeNfo(
            std::string_view(bytes.constData(), size_t(bytes.size())), zembra::NfoEncoding::Cp437));
        view.viewport()->repaint();
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        timings("plain").push_back(seconds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin when constructed. A value already
    // set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    zembra::bench::initializeInterleaved(argc, argv);
    for (auto [name, function] : {std::pair{"nfo10mb/ours", &ours}, {"nfo10mb/plain", &plain}}) {
        zembra::bench::timeFiveRuns(benchmark::RegisterBenchmark(name, function));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ourSeconds = zembra::bench::fastest(timings("ours"));
    const double plainSeconds = zembra::bench::fastest(timings("plain"));
    // Needs a time from both sides, which also keeps the divisor above zero. For example, 0.050
    // against 0.200 gives ratio 0.250; below 1 ours is faster.
    if (ourSeconds > 0 && plainSeconds > 0) {
        std::printf("nfo10mb ours_s=%.3f plain_s=%.3f ratio=%.3f\n", ourSeconds, plainSeconds,
                    ourSeconds / plainSeconds);
    }
    std::error_code ignored;
    // With an error_code the removal does not throw, so a failed cleanup leaves the exit status at
    // 0.
    std::filesystem::remove_all(zembra::bench::benchWorkDir("nfo_bench"), ignored);
    return 0;
}
