/*
 * Finds the encoding of NFO bytes, decodes them and measures the resulting lines. An encoding
 * comes from detectNfoEncoding or, by name, from nfoEncodingFromName; decodeNfo then drops the
 * matching BOM and converts, and splitNfoLines cuts the text. The line functions work on decoded
 * text, and isLongProseLine joins two of them into the wrapping rule. No function keeps state
 * between calls.
 */
#include "nfoview/nfo_text.h"

#include <QStringDecoder>

#include "platform/cp437.h"

namespace zembra {

namespace {

bool startsWith(std::string_view bytes, std::string_view prefix) {
    // substr stops at the end of the input, so bytes shorter than the prefix compare unequal
    // instead of being read past their end.
    return bytes.substr(0, prefix.size()) == prefix;
}

constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view utf16LeBom = "\xFF\xFE";
constexpr std::string_view utf16BeBom = "\xFE\xFF";

bool isDrawingCharacter(char16_t c) {
    // Box drawing, block elements and shades, and the geometric squares CP437 uses in art.
    return (c >= 0x2500 && c <= 0x259F) || c == 0x25A0;
}

QString decodeWith(QStringConverter::Encoding encoding, std::string_view bytes) {
    // Stateless makes an incomplete sequence at the end an error at once, instead of holding it
    // back for a further call.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    // decode returns a lazy proxy; giving it to a QString is what runs the conversion.
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return text;
}

}  // namespace

NfoEncoding detectNfoEncoding(std::string_view bytes) {
    if (startsWith(bytes, utf8Bom)) {
        return NfoEncoding::Utf8;
    }
    if (startsWith(bytes, utf16LeBom)) {
        return NfoEncoding::Utf16LittleEndian;
    }
    if (startsWith(bytes, utf16BeBom)) {
        return NfoEncoding::Utf16BigEndian;
    }
    // CP437 art is often valid UTF-8 by chance (█░ is DB B0, a two-byte sequence), so two-byte
    // sequences count as UTF-8 only when they give Latin letters; a three- or four-byte
    // sequence (box drawing in UTF-8 is one) is taken as UTF-8.
    if (!isValidUtf8(bytes)) {
        return NfoEncoding::Cp437;
    }
    bool multiByte = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            continue;
        }
        if (lead >= 0xE0) {
            return NfoEncoding::Utf8;
        }
        // Valid UTF-8 guarantees the second byte exists. C3 A9 gives 0xE9, a Latin letter, and the
        // scan goes on; DB B0 gives 0x6F0, above 0x24F, and settles the whole input as CP437.
        const unsigned codePoint =
            ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(bytes[i + 1]) & 0x3Fu);
        if (codePoint < 0xA0 || codePoint > 0x24F) {
            return NfoEncoding::Cp437;
        }
        multiByte = true;
        // Steps over the continuation byte, which would otherwise be read as a lead byte.
        ++i;
    }
    // Plain ASCII and empty input leave multiByte false and so count as CP437.
    return multiByte ? NfoEncoding::Utf8 : NfoEncoding::Cp437;
}

std::optional<NfoEncoding> nfoEncodingFromName(const QString& name) {
    // Case, outer spaces, hyphens and underscores don't matter: " UTF_16-LE " becomes "utf16le".
    const QString key = name.trimmed().toLower().remove('-').remove('_');
    if (key == "cp437" || key == "ibm437" || key == "437" || key == "oem" || key == "dos") {
        return NfoEncoding::Cp437;
    }
    if (key == "utf8") {
        return NfoEncoding::Utf8;
    }
    // UTF-16 named without a byte order is read as little-endian.
    if (key == "utf16le" || key == "utf16") {
        return NfoEncoding::Utf16LittleEndian;
    }
    if (key == "utf16be") {
        return NfoEncoding::Utf16BigEndian;
    }
    return std::nullopt;
}

// The names given here are accepted by nfoEncodingFromName and lead back to the same value.
QString nfoEncodingName(NfoEncoding encoding) {
    switch (encoding) {
        case NfoEncoding::Cp437:
            return "cp437";
        case NfoEncoding::Utf8:
            return "utf-8";
        case NfoEncoding::Utf16LittleEndian:
            return "utf-16le";
        case NfoEncoding::Utf16BigEndian:
            return "utf-16be";
    }
    return {};
}

QString decodeNfo(std::string_view bytes, NfoEncoding encoding) {
    switch (encoding) {
        case NfoEncoding::Cp437: {
            // One byte gives one UTF-16 unit, so the length is known beforehand. The string starts
            // uninitialized because the loop fills every position.
            QString text(qsizetype(bytes.size()), Qt::Uninitialized);
            QChar* out = text.data();
            for (unsigned char byte : bytes) {
                *out++ = QChar(char16_t(cp437ToCodePoint(byte)));
            }
            return text;
        }
        case NfoEncoding::Utf8:
            // Only the BOM of the chosen encoding is removed; the CP437 branch above turns such
            // bytes into characters.
            if (startsWith(bytes, utf8Bom)) {
                bytes.remove_prefix(utf8Bom.size());
            }
            return decodeWith(QStringConverter::Utf8, bytes);
        case NfoEncoding::Utf16LittleEndian:
            if (startsWith(bytes, utf16LeBom)) {
                bytes.remove_prefix(utf16LeBom.size());
            }
            return decodeWith(QStringConverter::Utf16LE, bytes);
        case NfoEncoding::Utf16BigEndian:
            if (startsWith(bytes, utf16BeBom)) {
                bytes.remove_prefix(utf16BeBom.size());
            }
            return decodeWith(QStringConverter::Utf16BE, bytes);
    }
    return {};
}

QStringList splitNfoLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c == '\n' || c == '\r') {
            lines.append(text.mid(start, i - start));
            // Takes the LF of a CR LF pair along with its CR, or the pair would add an empty line.
            if (c == '\r' && i + 1 < size && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    // Text after the last line end counts only if there is some: "a\n" gives one line, "a\n\n"
    // gives two, and empty text gives none.
    if (start < size) {
        lines.append(text.mid(start));
    }
    return lines;
}

bool isArtLine(QStringView line) {
    for (QChar c : line) {
        if (isDrawingCharacter(c.unicode())) {
            return true;
        }
    }
    return false;
}

int lineColumns(QStringView line) {
    int columns = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == '\t') {
            // A tab at column 3 adds 5 to reach 8; one at column 8 adds a full 8 to reach 16.
            columns += 8 - columns % 8;
        } else if (!(c.isLowSurrogate() && i > 0 && line[i - 1].isHighSurrogate())) {
            // A surrogate pair counts once, at its high half; an unpaired low half still takes a
            // column.
            ++columns;
        }
    }
    return columns;
}

bool isLongProseLine(QStringView line, int columns) {
    // The limit itself still fits: with 80 columns, a prose line of 80 stays whole and one of 81
    // wraps.
    return lineColumns(line) > columns && !isArtLine(line);
}

}  // namespace zembra
