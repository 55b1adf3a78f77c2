#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zembra {

// A text as a list of lines without their line ends. Templates and generated description
// files hold CP437 bytes.
using TextLines = std::vector<std::string>;

// Splits bytes into lines at CR LF, CR or LF, taking the bytes up to the first zero byte
// only. A line end at the very end adds no empty line; empty bytes give no lines.
TextLines splitTextLines(std::string_view bytes);

// The lines with CR LF after each, as the description files are saved.
std::string joinTextLines(const TextLines& lines);

// Reads a template file (up to its first zero byte) and splits it into lines. A file that
// cannot be opened or read (missing, a folder, no permission) raises zembra::Error
// "Cannot open file <path>".
TextLines loadTemplate(const std::string& path);

}  // namespace zembra
