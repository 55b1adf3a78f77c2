#include "info/info_fill.h"

#include "platform/text_case.h"

namespace zembra {

namespace {

// Breaks notes lines of width or more characters, carrying the rest of a line to the next
// one. The carried text (which starts with the space it was broken at) goes before the
// following text, with one blank between when neither side has one; before an empty line, or
// after the last line, it becomes a line of its own. Needs width >= 2 so that every break takes a
// character.
TextLines wrapNotes(const TextLines& notes, size_t width) {
    TextLines wrapped;
    std::string current = notes.front();
    size_t offset = 0;  // current's text starts here; what lies before is already placed
    size_t next = 1;
    while (true) {
        std::string_view line = std::string_view(current).substr(offset);
        if (line.size() < width) {
            wrapped.emplace_back(line);
            if (next == notes.size()) {
                break;
            }
            current = notes[next++];
            offset = 0;
            continue;
        }
        // Positions count from 1; one beyond the end is no space.
        size_t k = width + 1;
        while (k > 0 && !(k <= line.size() && line[k - 1] == ' ')) {
            --k;
        }
        if (k <= 1) {
            k = width;
        }
        wrapped.emplace_back(line.substr(0, k - 1));
        offset += k - 1;
        if (next < notes.size() && !notes[next].empty()) {
            // Words of the two lines would otherwise be glued ("packaged inDebian").
            const std::string& following = notes[next++];
            if (current.back() != ' ' && following.front() != ' ') {
                current += ' ';
            }
            current += following;
        }
    }
    return wrapped;
}

}  // namespace

std::string placeholderName(std::string_view name) {
    return lowerAscii(name);
}

void replaceTag(TextLines& lines, std::string_view name, std::string_view value, char fill) {
    if (name.empty()) {
        return;  // "[" alone would take the first bracket of every line
    }
    const std::string opening = "[" + placeholderName(name);
    for (std::string& line : lines) {
        size_t start = line.find(opening);
        if (start == std::string::npos) {
            continue;
        }
        size_t close = line.find(']', start + 1);
        if (close == std::string::npos) {
            continue;
        }
        size_t width = close - start + 1;
        std::string filled(value.substr(0, width));
        filled.resize(width, fill);
        line.replace(start, width, filled);
    }
}

void insertNotes(TextLines& lines, std::string_view name, const TextLines& notes) {
    if (name.empty()) {
        return;
    }
    const std::string opening = "[" + placeholderName(name);
    const size_t steps = lines.size();
    for (size_t index = 0; index < steps && index < lines.size(); ++index) {
        const std::string& line = lines[index];
        size_t start = line.find(opening);
        if (start == std::string::npos) {
            continue;
        }
        size_t close = line.find(']', start);
        if (close == std::string::npos) {
            continue;
        }
        const auto column = static_cast<long long>(start) + 1;
        const auto width = static_cast<long long>(close - start) + 1;
        const std::string left = line.substr(0, start);
        const std::string right = close + 2 <= line.size() ? line.substr(close + 2) : "";
        long long wrapWidth = width - column + 4;
        if (wrapWidth < 2) {
            // Too far right for its width: the block takes the placeholder's own width.
            wrapWidth = width;
        }

        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
        if (notes.empty()) {
            return;
        }
        const size_t blockWidth = static_cast<size_t>(wrapWidth) + 4;
        TextLines block = wrapNotes(notes, static_cast<size_t>(wrapWidth));
        for (std::string& text : block) {
            size_t firstNonSpace = text.find_first_not_of(' ');
            text.erase(0, firstNonSpace == std::string::npos ? text.size() : firstNonSpace);
            if (text.size() < blockWidth) {
                text.resize(blockWidth, ' ');
            }
            text = left + text + right;
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index),
                     std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
    }
}

std::string diskCounter(std::string_view disks) {
    return disks.empty() ? "[xx/xx]" : "[xx/" + std::string(disks) + "]";
}

}  // namespace zembra
