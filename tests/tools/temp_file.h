// SPDX-License-Identifier: BSD-2-Clause
// A file name in the test temporary folder that no other test process
// uses: tests run in parallel, and other build trees may run them at the
// same time.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace kqbsac::bsacdec {

inline std::string temp_file(const std::string &name) {
    return ::testing::TempDir() + "kq" + std::to_string(getpid()) + "_" + name;
}

}  // namespace kqbsac::bsacdec
