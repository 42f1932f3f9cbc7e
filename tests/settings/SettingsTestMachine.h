#pragma once
// Machines for the settings tests.

#include <gtest/gtest.h>

#include <memory>

#include <winsim/builder.h>

#include "Ostools.h"

// Every test starts on a fresh Windows XP machine with the OS cache reset.
class SettingsMachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetOsCache();
        machine = winsim::MachineBuilder("xp32").make_current();
    }
    void TearDown() override { ResetOsCache(); }

    std::shared_ptr<winsim::Machine> machine;
};

// The checks see the OS of the machine they make current, as a new process
// would: the OS cache is reset before them; after them no machine is current
// and the cache is reset again.
template <typename Checks>
void WithFreshOsCache(Checks checks)
{
    ResetOsCache();
    checks();
    winsim::set_current_machine(nullptr);
    ResetOsCache();
}
