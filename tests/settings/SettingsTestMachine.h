#pragma once
// Machines for the settings tests.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <winsim/builder.h>

// Every test starts on a fresh Windows XP machine.
class SettingsMachineTest : public ::testing::Test {
protected:
    void SetUp() override { machine = winsim::MachineBuilder("xp32").make_current(); }

    std::shared_ptr<winsim::Machine> machine;
};

// Runs the checks and gives true when all of them passed; the failures go to
// stderr.
template <typename Checks>
bool RunAndReportFailures(Checks checks)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        checks();
    }
    bool passed = true;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        if (result.failed()) {
            std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
                         result.message());
            passed = false;
        }
    }
    return passed;
}

// The OS code is computed once per process. These checks run in a new
// process (the test binary started again for this one check), so they see
// the machine they build and not the one an earlier test left in the cache.
template <typename Checks>
void InNewProcess(Checks checks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(RunAndReportFailures(checks) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
