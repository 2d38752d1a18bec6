// SPDX-License-Identifier: BSD-2-Clause
// Replays fuzz inputs without libFuzzer: every file named on the command
// line, or every file of every directory named, is fed to the target once.
// Used by the test suite to run the checked-in corpora and crash reproducers.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {
int run_file(const std::filesystem::path &p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "cannot read %s\n", p.string().c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                               std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}
}  // namespace

int main(int argc, char **argv) {
    int files = 0, failures = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto &e : std::filesystem::recursive_directory_iterator(p)) {
                if (!e.is_regular_file()) continue;
                failures += run_file(e.path());
                ++files;
            }
        } else if (std::filesystem::exists(p)) {
            failures += run_file(p);
            ++files;
        }
    }
    std::printf("replayed %d inputs\n", files);
    return failures ? 1 : 0;
}
