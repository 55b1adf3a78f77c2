#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace zembra::bench {

// A fresh folder for one benchmark program's files, made on first use under $TMPDIR (or /tmp).
inline const std::filesystem::path& benchWorkDir(const std::string& name) {
    static const std::filesystem::path dir = [&] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make " + pattern);
        }
        return std::filesystem::path(pattern);
    }();
    return dir;
}

}  // namespace zembra::bench
