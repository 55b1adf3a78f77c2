// Writes the golden outputs of Deflate.GoldenOutputs: for each fixed input and each level, the
// CRC-32 and the size of our compressed stream. Only after a deliberate change of the output:
//   build/bin/deflate_golden > tests/zip/deflate_test_golden.inc

#include <cstdio>
#include <string>

#include "deflate_test_inputs.h"
#include "zip/crc32.h"

int main() {
    using namespace zembra;
    for (const auto& [name, make] : deflate_test::goldenInputs()) {
        const std::string input = make();
        for (int level = 0; level <= 9; ++level) {
            const std::string output = deflate_test::compress(input, level).output;
            std::printf("        {\"%s\", %d, 0x%08X, %zu},\n", name.c_str(), level,
                        crc32(0, output.data(), output.size()), output.size());
        }
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
