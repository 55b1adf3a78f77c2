// Small ZIPs made byte by byte (deflate by zlib), for the cases a real writer never makes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zembra::test {

// One member for makeZip. Leaving declared out gives the true byte count; setting it changes only
// the uncompressed size written in the headers, while the data and its CRC stay real.
struct FixtureEntry {
    FixtureEntry(std::string entryName, std::string bytes, bool deflated = true,
                 std::optional<std::uint32_t> declared = std::nullopt)
        : name(std::move(entryName)),
          data(std::move(bytes)),
          deflate(deflated),
          declaredSize(declared) {}
    std::string name;
    std::string data;
    bool deflate = true;
    std::optional<std::uint32_t> declaredSize;  // a lie about the uncompressed size
};

// Little-endian, as ZIP wants it: 0x1234 goes out as 34 12. Bits above the sixteenth are dropped.
inline void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
}
// The low half comes first, so 0x04034B50 goes out as 50 4B 03 04.
inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline std::string rawDeflate(const std::string& data) {
    z_stream stream{};
    // Negative window bits give raw deflate data without zlib's header and checksum, the form ZIP
    // members hold.
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // With room for the bound, the single Z_FINISH call below can write everything in one go.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A ZIP as its records, each field open to a lie: the local headers with their data in file
// order, the central records (each pointing at a local header, plus a shift), and the end
// record's count and size.
struct LocalPart {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 8;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::string data;  // as stored
};
struct CentralPart {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 8;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::size_t local = 0;    // the local header it points at
    std::uint32_t shift = 0;  // added to that header's offset
};
struct ZipLayout {
    std::vector<LocalPart> locals;
    std::vector<CentralPart> centrals;
    std::optional<std::uint16_t> count;        // the end record's; default: every record
    std::optional<std::size_t> recordsInSize;  // records the end record's size covers
};

inline std::string localBytes(const LocalPart& local) {
    std::string out;
    put32(out, 0x04034B50);
    put16(out, 20);
    put16(out, local.flags);
    put16(out, local.method);
    put32(out, 0x21);  // 1980-01-01
    put32(out, local.crc);
    put32(out, local.compressedSize);
    put32(out, local.uncompressedSize);
    put16(out, static_cast<std::uint32_t>(local.name.size()));
    put16(out, 0);
    return out + local.name + local.data;
}

inline std::string buildZip(const ZipLayout& layout) {
    std::string out;
    std::vector<std::uint32_t> offsets;
    for (const LocalPart& local : layout.locals) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        out += localBytes(local);
    }
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    std::size_t sizeCovered = 0;
    for (std::size_t i = 0; i < layout.centrals.size(); ++i) {
        const CentralPart& entry = layout.centrals[i];
        std::string record;
        put32(record, 0x02014B50);
        put16(record, 20);
        put16(record, 20);
        put16(record, entry.flags);
        put16(record, entry.method);
        put32(record, 0x21);
        put32(record, entry.crc);
        put32(record, entry.compressedSize);
        put32(record, entry.uncompressedSize);
        put16(record, static_cast<std::uint32_t>(entry.name.size()));
        put16(record, 0);
        put16(record, 0);
        put16(record, 0);
        put16(record, 0);
        put32(record, 0x20);
        put32(record, offsets.at(entry.local) + entry.shift);
        out += record + entry.name;
        if (i < layout.recordsInSize.value_or(layout.centrals.size())) {
            sizeCovered = out.size() - centralOffset;
        }
    }
    const std::uint16_t count =
        layout.count.value_or(static_cast<std::uint16_t>(layout.centrals.size()));
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, static_cast<std::uint32_t>(sizeCovered));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// The sound layout of entries: every local header agrees with its central record.
inline ZipLayout zipLayout(const std::vector<FixtureEntry>& entries) {
    ZipLayout layout;
    for (const FixtureEntry& entry : entries) {
        LocalPart local;
        local.name = entry.name;
        local.method = entry.deflate ? 8 : 0;
        local.data = entry.deflate ? rawDeflate(entry.data) : entry.data;
        local.crc =
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                             static_cast<uInt>(entry.data.size())));
        local.compressedSize = static_cast<std::uint32_t>(local.data.size());
        local.uncompressedSize =
            entry.declaredSize.value_or(static_cast<std::uint32_t>(entry.data.size()));
        CentralPart central{local.name,           local.flags,
                            local.method,         local.crc,
                            local.compressedSize, local.uncompressedSize,
                            layout.locals.size(), 0};
        layout.locals.push_back(std::move(local));
        layout.centrals.push_back(std::move(central));
    }
    return layout;
}

inline std::string makeZip(const std::vector<FixtureEntry>& entries) {
    return buildZip(zipLayout(entries));
}

}  // namespace zembra::test
