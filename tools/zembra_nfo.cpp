// zembra-nfo: shows an NFO (or file_id.diz) as NFO viewers draw it, renders it to a PNG or
// prints it as UTF-8.
#include <cstdio>
#include <memory>
#include <optional>

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include "nfoview/cell_painter.h"
#include "nfoview/nfo_export.h"
#include "nfoview/nfo_text.h"
#include "nfoview/nfo_viewer_window.h"
#include "platform/cp437.h"
#include "platform/qt/no_display.h"

namespace {

using namespace zembra;

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

int usageError(const QString& message) {
    std::fprintf(stderr, "zembra-nfo: %s\nTry 'zembra-nfo --help' for more information.\n",
                 qPrintable(message));
    return exitUsage;
}

int failure(const QString& message) {
    std::fprintf(stderr, "zembra-nfo: %s\n", qPrintable(message));
    return exitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName("zembra-nfo");
    QCoreApplication::setApplicationVersion(ZEMBRA_VERSION);
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Shows an NFO or file_id.diz file as NFO viewers draw it: every character in a cell of "
        "8x16 pixels, block and box-drawing characters joined without gaps.\n"
        "The encoding is detected: a BOM (UTF-8, UTF-16), else valid UTF-8, else CP437.");
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption pngOption(
        "png", "Render FILE to the PNG picture OUT instead of opening a window.", "OUT");
    const QCommandLineOption scaleOption(
        "scale", "With --png: enlarge every pixel N times (1 to 8).", "N", "1");
    const QCommandLineOption textOption(
        "text",
        "Print FILE as UTF-8 text instead of opening a window; control characters as the "
        "CP437 symbols the window draws (TAB and line ends stay).");
    const QCommandLineOption rawOption(
        "raw", "With --text: control characters as they are, for a pipe into a file.");
    const QCommandLineOption encodingOption(
        "encoding", "Read FILE as cp437, utf-8, utf-16le or utf-16be instead of detecting it.",
        "NAME");
    parser.addOptions({pngOption, scaleOption, textOption, rawOption, encodingOption});
    parser.addPositionalArgument("FILE", "The NFO or file_id.diz file.");

    if (!parser.parse(arguments)) {
        return usageError(parser.errorText());
    }
    if (parser.isSet(helpOption)) {
        std::fputs(qPrintable(parser.helpText().replace("<executable_name>", "zembra-nfo")),
                   stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("zembra-nfo %s\n", ZEMBRA_VERSION);
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1) {
        return usageError(files.isEmpty() ? "no FILE given" : "give exactly one FILE");
    }
    if (parser.isSet(pngOption) && parser.isSet(textOption)) {
        return usageError("--png and --text exclude each other");
    }
    if (parser.isSet(rawOption) && !parser.isSet(textOption)) {
        return usageError("--raw goes with --text");
    }
    bool scaleOk = false;
    const int scale = parser.value(scaleOption).toInt(&scaleOk);
    if (!scaleOk || scale < 1 || scale > 8) {
        return usageError("--scale takes a whole number from 1 to 8, not '" +
                          parser.value(scaleOption) + "'");
    }
    if (parser.isSet(scaleOption) && !parser.isSet(pngOption)) {
        return usageError("--scale goes with --png");
    }
    std::optional<NfoEncoding> forced;
    if (parser.isSet(encodingOption)) {
        forced = nfoEncodingFromName(parser.value(encodingOption));
        if (!forced) {
            return usageError("unknown encoding '" + parser.value(encodingOption) +
                              "' (cp437, utf-8, utf-16le, utf-16be)");
        }
    }

    // Printing needs no display and a PNG only an offscreen one; only the window needs the
    // desktop.
    std::unique_ptr<QCoreApplication> app;
    if (parser.isSet(textOption)) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else if (parser.isSet(pngOption)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        zembra::NoDisplayExit noDisplay("zembra-nfo");
        app = std::make_unique<QApplication>(argc, argv);
    }

    const QString path = files.front();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure("cannot read " + path + ": " + file.errorString());
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return failure("cannot read " + path + ": " + file.errorString());
    }
    const std::string_view view(bytes.constData(), size_t(bytes.size()));
    const NfoEncoding encoding = forced ? *forced : detectNfoEncoding(view);
    const QStringList lines = splitNfoLines(decodeNfo(view, encoding));

    if (parser.isSet(textOption)) {
        QByteArray out;
        for (const QString& line : lines) {
            out += line.toUtf8();
            out += '\n';
        }
        if (!parser.isSet(rawOption)) {
            const std::string safe =
                terminalSafeUtf8(std::string_view(out.constData(), size_t(out.size())));
            out = QByteArray(safe.data(), qsizetype(safe.size()));
        }
        if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size()) ||
            std::fflush(stdout) != 0) {
            return failure("cannot write the text to standard output");
        }
        return 0;
    }
    if (parser.isSet(pngOption)) {
        const CellFont cells(nfoGridFont(zoomStepPixelSize(defaultZoomStep())));
        const QImage image = renderNfoImage(lines, cells, classicColours(), scale);
        if (image.isNull()) {
            return failure(imageTooLargeReason(lines, scale));
        }
        const QString out = parser.value(pngOption);
        if (const std::optional<QString> error = savePng(out, image)) {
            return failure(*error);
        }
        return 0;
    }

    NfoViewerWindow window(QFileInfo(path).fileName() + " - zembra-nfo", lines,
                           "Read as " + nfoEncodingName(encoding));
    window.show();
    return app->exec();
}
