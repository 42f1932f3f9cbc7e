// A fresh Windows XP machine, current for the API, for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "winsim/builder.h"

class MachineTest : public ::testing::Test {
protected:
    void TearDown() override { winsim::set_current_machine(nullptr); }

    // Builds the machine from `builder` and makes it current.
    winsim::Machine& Use(const winsim::MachineBuilder& builder)
    {
        machine_ = builder.make_current();
        return *machine_;
    }

    winsim::Machine& machine() { return *machine_; }

private:
    std::shared_ptr<winsim::Machine> machine_;
};
