// Reads arbitrary bytes as an NFO file: the encoding detection, the decoding in every
// encoding, the line splitting and the art and prose judgement of each line. What must hold:
// CP437 keeps one character per byte, and the lines joined again are the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "nfoview/nfo_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zembra;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const NfoEncoding detected = detectNfoEncoding(bytes);
    (void)nfoEncodingFromName(nfoEncodingName(detected));
    for (const NfoEncoding encoding :
         {NfoEncoding::Cp437, NfoEncoding::Utf8, NfoEncoding::Utf16LittleEndian,
          NfoEncoding::Utf16BigEndian}) {
        const QString text = decodeNfo(bytes, encoding);
        if (encoding == NfoEncoding::Cp437 && text.size() != static_cast<qsizetype>(size)) {
            std::fprintf(stderr, "CP437 gave %lld characters for %zu bytes\n",
                         static_cast<long long>(text.size()), size);
            std::abort();
        }
        const QStringList lines = splitNfoLines(text);
        QString normal = text;
        normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (normal.endsWith(QLatin1Char('\n'))) {
            normal.chop(1);
        }
        if (lines.join(QLatin1Char('\n')) != normal) {
            std::fprintf(stderr, "the lines joined again are not the text\n");
            std::abort();
        }
        for (const QString& line : lines) {
            const int columns = lineColumns(line);
            // A character outside the BMP is two UTF-16 units and one column.
            if (columns < line.toUcs4().size()) {
                std::fprintf(stderr, "a line takes fewer columns than it has characters\n");
                std::abort();
            }
            const bool art = isArtLine(line);
            for (const int wrap : {1, 40, 80}) {
                if (isLongProseLine(line, wrap) && (art || columns <= wrap)) {
                    std::fprintf(stderr, "an art or short line was taken for long prose\n");
                    std::abort();
                }
            }
        }
    }
    return 0;
}
