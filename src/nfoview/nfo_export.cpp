/*
 * Writes NFO text and pictures to files and offers both exports as actions on an editor. A
 * triggered action asks for a path, takes the lines or the image from the editor at that moment,
 * passes them to saveUtf8Text or savePng and reports through a message box. Errors travel as an
 * optional string: nullopt is success, a value is the text to show. Both savers open the file
 * again after writing, so success means the check passed too.
 */
#include "nfoview/nfo_export.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
#include <QMessageBox>
#include <QSaveFile>

#include "nfoview/nfo_editor.h"
#include "nfoview/nfo_text.h"
#include "platform/cp437.h"

namespace zembra {

// Each string is decoded by itself, so an empty one stays an empty line and the line count is
// kept.
QStringList linesFromCp437(const std::vector<std::string>& lines) {
    QStringList text;
    text.reserve(qsizetype(lines.size()));
    for (const std::string& line : lines) {
        text.append(decodeNfo(line, NfoEncoding::Cp437));
    }
    return text;
}

// Every line gets its own LF, the last one too: {"a", ""} becomes the three bytes a, LF, LF, and
// an empty list gives an empty file.
std::optional<QString> saveUtf8Text(const QString& path, const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes += '\n';
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return QObject::tr("Cannot write %1: %2").arg(path, file.errorString());
    }
    // commit runs only when all bytes were accepted. Returning without it discards the temporary
    // file and leaves an existing target as it was.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        return QObject::tr("Cannot write %1: %2").arg(path, file.errorString());
    }
    // This check comes after commit, so a mismatch is reported when the old file has already been
    // replaced.
    QFile check(path);
    if (!check.open(QIODevice::ReadOnly) || check.readAll() != bytes) {
        return QObject::tr("%1 does not read back as written").arg(path);
    }
    return std::nullopt;
}

std::optional<QString> savePng(const QString& path, const QImage& image) {
    if (image.isNull()) {
        return QObject::tr("No picture to save");
    }
    QImageWriter writer(path, "png");
    if (!writer.write(image)) {
        return QObject::tr("Cannot write %1: %2").arg(path, writer.errorString());
    }
    QImageReader reader(path, "png");
    const QImage back = reader.read();
    // Only decoding and size are compared, not the pixels.
    if (back.isNull() || back.size() != image.size()) {
        return QObject::tr("%1 does not read back as a PNG of %2 x %3 pixels")
            .arg(path)
            .arg(image.width())
            .arg(image.height());
    }
    return std::nullopt;
}

QString imageTooLargeReason(const QStringList& lines, int scale) {
    int columns = 1;
    for (const QString& line : lines) {
        columns = std::max(columns, lineColumns(line));
    }
    // Measured at the default zoom step rather than the editor's current one, because the exported
    // picture uses the default cell size.
    const CellFont cells(nfoGridFont(zoomStepPixelSize(defaultZoomStep())));
    // Widened to 64 bits before multiplying, since these sizes may be far beyond the limit. With
    // 80 columns, cells 8 wide and scale 2 the width is 1280. No lines still count as one cell.
    const qint64 width = qint64(columns) * cells.cellWidth() * scale;
    const qint64 height = qint64(std::max<qsizetype>(lines.size(), 1)) * cells.cellHeight() * scale;
    return QObject::tr("The picture would be %1 x %2 pixels; a PNG here has at most %3 on a side")
        .arg(width)
        .arg(height)
        .arg(maximumImageSide);
}

QString savedUtf8Message(const QString& path, int unshownCharacters) {
    QString message = QObject::tr("Saved %1 as UTF-8.").arg(path);
    if (unshownCharacters > 0) {
        message +=
            ' ' + (unshownCharacters == 1
                       ? QObject::tr("1 character cannot be shown")
                       : QObject::tr("%1 characters cannot be shown").arg(unshownCharacters));
        message += ' ' + QObject::tr(
                             "(control characters, undecodable bytes or characters "
                             "without a glyph); they are saved as they are.");
    }
    return message;
}

QAction* addExportPngAction(NfoEditor& editor) {
    auto* action = new QAction(QObject::tr("Export as PNG..."), &editor);
    // The editor is both parent of the action and context of the connection, so the captured
    // reference is not used after the editor is gone.
    QObject::connect(action, &QAction::triggered, &editor, [&editor] {
        const QString path = QFileDialog::getSaveFileName(&editor, QObject::tr("Export as PNG"),
                                                          QString(), QObject::tr("PNG (*.png)"));
        if (path.isEmpty()) {
            return;
        }
        // A null image is taken to mean too large a picture. The reason is worked out at scale 1
        // to match renderImage's default argument.
        const QImage image = editor.renderImage();
        const std::optional<QString> error =
            image.isNull() ? std::optional(imageTooLargeReason(editor.shownLines(), 1))
                           : savePng(path, image);
        if (error) {
            QMessageBox::warning(&editor, QObject::tr("Export as PNG"), *error);
        }
    });
    editor.addContextAction(action);
    return action;
}

QAction* addSaveUtf8Action(NfoEditor& editor) {
    auto* action = new QAction(QObject::tr("Save as UTF-8 text..."), &editor);
    QObject::connect(action, &QAction::triggered, &editor, [&editor] {
        const QString path = QFileDialog::getSaveFileName(
            &editor, QObject::tr("Save as UTF-8 text"), QString(), QObject::tr("Text (*.txt)"));
        if (path.isEmpty()) {
            return;
        }
        // View lines come first; an editor without them saves its document text. The same list is
        // used for the count below, so the message describes what was written.
        const QStringList lines =
            editor.viewLines().isEmpty() ? editor.documentLines() : editor.viewLines();
        if (const std::optional<QString> error = saveUtf8Text(path, lines)) {
            QMessageBox::warning(&editor, QObject::tr("Save as UTF-8 text"), *error);
            return;
        }
        QMessageBox::information(
            &editor, QObject::tr("Save as UTF-8 text"),
            savedUtf8Message(path, unshownCharacterCount(lines, editor.cells())));
    });
    editor.addContextAction(action);
    return action;
}

}  // namespace zembra
