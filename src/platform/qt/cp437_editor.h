#pragma once

#include <string>
#include <vector>

#include <QFont>

class QPlainTextEdit;

namespace zembra {

// Editors of CP437 texts (templates, NFO, file_id.diz): the bytes are shown through the CP437
// table, so every byte comes back unchanged, in a fixed-pitch font with box-drawing glyphs.

// DejaVu Sans Mono, 13 pixels high.
QFont cp437Font();

// Gives the editor the CP437 font and tab stops every eight characters.
void makeCp437Editor(QPlainTextEdit& editor);

// Replaces the whole text with the lines (CP437 bytes, no line ends).
void setCp437Lines(QPlainTextEdit& editor, const std::vector<std::string>& lines);

// The text's lines (paragraphs) as CP437 bytes; a typed character CP437 lacks becomes "?".
std::vector<std::string> cp437Lines(const QPlainTextEdit& editor);

// The lines as any editor shows them, a wrapped paragraph giving one line per screen line
// (with the blank at which it wrapped), as UTF-8 text.
std::vector<std::string> displayedLines(const QPlainTextEdit& editor);

}  // namespace zembra
