#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QString>
#include <QStringList>

class QAction;
class QWidget;

namespace zembra {

class NfoEditor;

// CP437 bytes (one string per line) as text.
QStringList linesFromCp437(const std::vector<std::string>& lines);

// The lines as UTF-8 with LF line ends, read back to check. Nothing on success, else the
// reason.
std::optional<QString> saveUtf8Text(const QString& path, const QStringList& lines);

// A PNG of the image, read back to check. Nothing on success, else the reason.
std::optional<QString> savePng(const QString& path, const QImage& image);

// Why renderNfoImage gives no image for the lines at the scale (too large a picture).
QString imageTooLargeReason(const QStringList& lines, int scale);

// Context-menu entries of an NFO editor: "Export as PNG..." (the editor's text) and "Save as
// UTF-8 text..." (its view lines, or its text), both asking for a file and reporting the
// result in a message box; the second names the count of characters that cannot be shown.
QAction* addExportPngAction(NfoEditor& editor);
QAction* addSaveUtf8Action(NfoEditor& editor);

// The message after saving: the file, and the characters that cannot be shown, if any.
QString savedUtf8Message(const QString& path, int unshownCharacters);

}  // namespace zembra
