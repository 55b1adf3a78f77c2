#pragma once

#include <optional>
#include <string_view>

#include <QString>
#include <QStringList>

namespace zembra {

// How the bytes of an NFO file are to be read.
enum class NfoEncoding { Cp437, Utf8, Utf16LittleEndian, Utf16BigEndian };

// A BOM (UTF-8, UTF-16 either way) decides; otherwise bytes that are valid UTF-8 and hold
// more than plain ASCII are UTF-8, and anything else is CP437, the code page of NFO art.
NfoEncoding detectNfoEncoding(std::string_view bytes);

// "cp437", "utf-8", "utf-16le", "utf-16be" (and the usual spellings), or nothing.
std::optional<NfoEncoding> nfoEncodingFromName(const QString& name);
QString nfoEncodingName(NfoEncoding encoding);

// The text of the bytes, without a BOM. Bytes that are not valid in the encoding become
// U+FFFD, so nothing is lost silently and nothing stops the display.
QString decodeNfo(std::string_view bytes, NfoEncoding encoding);

// Lines at CR LF, LF or a lone CR; a line end at the very end gives no extra empty line.
QStringList splitNfoLines(const QString& text);

// Whether a line holds drawing characters (block elements, shades, box drawing): such a line
// is art and is never wrapped.
bool isArtLine(QStringView line);

// Columns a line takes on the grid: one per character, tabs to the next multiple of 8.
int lineColumns(QStringView line);

// Whether "Wrap long lines" wraps the line: prose (not art) of more than `columns` columns.
bool isLongProseLine(QStringView line, int columns);

}  // namespace zembra
