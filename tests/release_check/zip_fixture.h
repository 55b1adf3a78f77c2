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

inline std::string makeZip(const std::vector<FixtureEntry>& entries) {
    std::string out, central;
    for (const FixtureEntry& entry : entries) {
        const std::string stored = entry.deflate ? rawDeflate(entry.data) : entry.data;
        // The CRC covers the uncompressed bytes, also when stored holds the deflated ones.
        const auto crc =
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                             static_cast<uInt>(entry.data.size())));
        const std::uint32_t size =
            entry.declaredSize.value_or(static_cast<std::uint32_t>(entry.data.size()));
        // Taken before the local header is appended, since the central record must point at that
        // header.
        const auto offset = static_cast<std::uint32_t>(out.size());
        // This run of fields has the same order in both headers; the central one only puts a
        // further version field before it.
        auto common = [&](std::string& to) {
            put16(to, 20);  // version needed
            put16(to, 0);   // flags
            put16(to, entry.deflate ? 8 : 0);
            put32(to, 0x21);  // 1980-01-01
            put32(to, crc);
            put32(to, static_cast<std::uint32_t>(stored.size()));
            put32(to, size);
            put16(to, static_cast<std::uint32_t>(entry.name.size()));
            put16(to, 0);
        };
        put32(out, 0x04034B50);
        common(out);
        out += entry.name + stored;
        put32(central, 0x02014B50);
        put16(central, 20);
        common(central);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0x20);
        put32(central, offset);
        central += entry.name;
    }
    // The directory starts where the last member ends, so this is read before central is appended.
    // With no entries, only the 22-byte end record is written.
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

}  // namespace zembra::test
