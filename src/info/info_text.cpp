/*
 * Turns bytes into lines and back, and reads templates from disk. loadTemplate collects a file's
 * bytes up to the first zero byte and hands them to splitTextLines, which accepts mixed line ends.
 * joinTextLines ends each line with CR LF, so a text that goes through both may come out with
 * other line ends than it had.
 */
#include "info/info_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"

namespace zembra {

TextLines splitTextLines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    TextLines lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(bytes.substr(start));
            break;
        }
        lines.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
        // CR LF is one line end, but LF CR is two: "a\r\n\r\nb" gives a, an empty line and b.
        if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n') {
            ++start;
        }
    }
    return lines;
}

std::string joinTextLines(const TextLines& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

TextLines loadTemplate(const std::string& path) {
    const Error cannotOpen("Cannot open file " + path);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw cannotOpen;
    }
    // Reading stops at the first zero byte: nothing after it is used.
    std::string bytes;
    char buffer[65536];
    bool complete = false;
    while (!complete) {
        // On Linux a folder opens for reading without error and fails only here, hence the same
        // exception as above.
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            ::close(fd);
            throw cannotOpen;
        }
        auto chunk = std::string_view(buffer, static_cast<size_t>(count));
        size_t zero = chunk.find('\0');
        complete = count == 0 || zero != std::string_view::npos;
        bytes += chunk.substr(0, zero);
    }
    ::close(fd);
    return splitTextLines(bytes);
}

}  // namespace zembra
