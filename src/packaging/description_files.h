#pragma once

#include <string>

#include "info/info_text.h"

namespace zembra {

// An editor's text as it is saved: its lines with CR LF between them and nothing added at the
// end (a text that ends in a line break ends in an empty line).
std::string editorTextBytes(const TextLines& lines);

// Saves an editor's text to path, replacing a file of that name. A file that cannot be
// written raises zembra::Error "Cannot create file <path> (<reason>)" and leaves no partial
// file behind.
void saveEditorText(const std::string& path, const TextLines& lines);

}  // namespace zembra
