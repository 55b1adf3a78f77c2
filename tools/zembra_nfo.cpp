// zembra-nfo: shows an NFO (or file_id.diz) as NFO viewers draw it, renders it to a PNG or
// prints it as UTF-8.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include "cli/command_line.h"
#include "nfoview/cell_painter.h"
#include "nfoview/nfo_export.h"
#include "nfoview/nfo_text.h"
#include "nfoview/nfo_viewer_window.h"
#include "platform/cp437.h"
#include "platform/qt/no_display.h"

namespace {

using namespace zembra;

// Status for a file that cannot be read, drawn or written; a wrong command line returns the status
// of usageError instead.
constexpr int exitFailure = 1;

int usageError(const QString& message) {
    return zembra::cli::usageError("zembra-nfo", message.toStdString());
}

// Returns the status as well as printing the message, so that main can report and leave in one
// return statement.
int failure(const QString& message) {
    std::fprintf(stderr, "zembra-nfo: %s\n", qPrintable(message));
    return exitFailure;
}

}  // namespace

// The command line is checked in full before a Qt application object exists, so a usage error is
// reported without a display. After that the file is read and decoded once, and the same lines
// feed the text, PNG and window branches.
int main(int argc, char** argv) {
    QCoreApplication::setApplicationName("zembra-nfo");
    QCoreApplication::setApplicationVersion(ZEMBRA_VERSION);

    CLI::App cli(
        "Shows an NFO or file_id.diz file as NFO viewers draw it: every character in a cell of "
        "8x16 pixels, block and box-drawing characters joined without gaps.\n"
        "The encoding is detected: a BOM (UTF-8, UTF-16), else valid UTF-8, else CP437.");
    zembra::cli::configure(cli, "zembra-nfo");
    std::optional<std::string> pngPath;
    int scale = 1;
    bool text = false;
    bool raw = false;
    std::optional<std::string> encodingName;
    cli.add_option("--png", pngPath,
                   "render FILE to the PNG picture OUT instead of opening a window")
        ->option_text("OUT");
    // The option is kept because the value of scale cannot tell whether it was given: it is 1 by
    // default and also after --scale 1. Its count() can.
    CLI::Option* scaleOption =
        cli.add_option("--scale", scale, "with --png: enlarge every pixel N times (1 to 8)")
            ->option_text("N")
            ->check(CLI::Range(1, 8));
    cli.add_flag("--text", text,
                 "print FILE as UTF-8 text instead of opening a window; control characters as "
                 "the CP437 symbols the window draws (TAB and line ends stay)");
    cli.add_flag("--raw", raw,
                 "with --text: control characters as they are, for a pipe into a file");
    cli.add_option("--encoding", encodingName,
                   "read FILE as cp437, utf-8, utf-16le or utf-16be instead of detecting it")
        ->option_text("NAME");
    // A list rather than a single string, so that a second FILE reaches the check below and gets
    // its own message.
    std::vector<std::string> files;
    cli.add_option("FILE", files, "the NFO or file_id.diz file; - reads standard input");
    if (std::optional<int> status = zembra::cli::parse(cli, argc, argv)) {
        return *status;
    }
    if (files.size() != 1) {
        return usageError(files.empty() ? "no FILE given" : "give exactly one FILE");
    }
    const std::string path = files.front();
    if (pngPath && text) {
        return usageError("--png and --text exclude each other");
    }
    if (raw && !text) {
        return usageError("--raw goes with --text");
    }
    if (scaleOption->count() > 0 && !pngPath) {
        return usageError("--scale goes with --png");
    }
    // Stays empty without --encoding, which later means detection. An unknown name ends here,
    // before the file is opened.
    std::optional<NfoEncoding> forced;
    if (encodingName) {
        forced = nfoEncodingFromName(QString::fromStdString(*encodingName));
        if (!forced) {
            return usageError("unknown encoding '" + QString::fromStdString(*encodingName) +
                              "' (cp437, utf-8, utf-16le, utf-16be)");
        }
    }

    // Printing needs no display and a PNG only an offscreen one; only the window needs the
    // desktop.
    std::unique_ptr<QCoreApplication> app;
    if (text) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else if (pngPath) {
        // A platform chosen by the user in the environment wins. The variable must be set before
        // the QGuiApplication is made, because its constructor picks the platform plugin.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        // Must exist before the QApplication, whose constructor ends the process itself when no
        // platform plugin can start. It goes away with this block, once the application stands.
        zembra::NoDisplayExit noDisplay("zembra-nfo");
        app = std::make_unique<QApplication>(argc, argv);
    }

    // "-" is standard input, as for other tools that read a file.
    const bool standardInput = path == "-";
    const QString name = standardInput ? QString("standard input") : QString::fromStdString(path);
    QFile file;
    // The comma sets the file name first and then yields the result of open, so both branches give
    // a bool.
    const bool opened = standardInput ? file.open(stdin, QIODevice::ReadOnly)
                                      : (file.setFileName(name), file.open(QIODevice::ReadOnly));
    if (!opened) {
        return failure("cannot read " + name + ": " + file.errorString());
    }
    // readAll has no failure result of its own: it returns what it got, so only error() tells a
    // broken read from an empty file.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return failure("cannot read " + name + ": " + file.errorString());
    }
    // The view does not own its data; bytes must stay unchanged while it is in use.
    const std::string_view view(bytes.constData(), size_t(bytes.size()));
    const NfoEncoding encoding = forced ? *forced : detectNfoEncoding(view);
    const QStringList lines = splitNfoLines(decodeNfo(view, encoding));

    if (text) {
        QByteArray out;
        // Every line ends in one newline, the last included: the lines "a" and "b" give the four
        // bytes a, newline, b, newline.
        for (const QString& line : lines) {
            out += line.toUtf8();
            out += '\n';
        }
        if (!raw) {
            const std::string safe =
                terminalSafeUtf8(std::string_view(out.constData(), size_t(out.size())));
            // Copies the bytes, since safe ends with this block while out is still to be written.
            out = QByteArray(safe.data(), qsizetype(safe.size()));
        }
        // fwrite may only fill the buffer, so a full disk can first show in fflush; both must
        // succeed for status 0.
        if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size()) ||
            std::fflush(stdout) != 0) {
            return failure("cannot write the text to standard output");
        }
        return 0;
    }
    if (pngPath) {
        // The picture starts from the default zoom step; --scale is applied on top by the
        // renderer.
        const CellFont cells(nfoGridFont(zoomStepPixelSize(defaultZoomStep())));
        const QImage image = renderNfoImage(lines, cells, classicColours(), scale);
        if (image.isNull()) {
            return failure(imageTooLargeReason(lines, scale));
        }
        const QString out = QString::fromStdString(*pngPath);
        if (const std::optional<QString> error = savePng(out, image)) {
            return failure(*error);
        }
        return 0;
    }

    // The title shows the file name without its folder: docs/a.nfo gives "a.nfo - zembra-nfo".
    // Declared after app, the window is destroyed before it, as Qt widgets require.
    NfoViewerWindow window((standardInput ? name : QFileInfo(name).fileName()) + " - zembra-nfo",
                           lines, "Read as " + nfoEncodingName(encoding));
    window.show();
    return app->exec();
}
