#pragma once

// Inputs for the file readers' tests: paths of a test's own, and byte sources
// that fail part-way.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "failing_source.h"

namespace morvel {

// A temporary path of the running test's own: ctest runs every test as a
// process of its own, in parallel, so no two tests may share a file name.
inline std::string ownTempPath(const std::string& name) {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + test->test_suite_name() + "." + test->name() + "." +
           std::to_string(::getpid()) + "." + name;
}

}  // namespace morvel
