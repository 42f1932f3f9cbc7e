// A machine for the install tool's tests: the tool lives in C:\Tools\qInst_Tools.exe.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <vcl.h>

#include "Ostools.h"
#include "winsim/builder.h"

inline const char* const kToolPath = "C:\\Tools\\qInst_Tools.exe";

class ToolMachineTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetProgramArguments(0, nullptr);
        winsim::set_current_machine(nullptr);
        ResetOsCache();
    }

    // Makes the machine current with the tool's path and these parameters; another instance of the
    // tool started on the machine runs as `tool` says.
    winsim::Machine& Use(winsim::MachineBuilder builder, std::vector<const char*> parameters = {},
                         winsim::ProgramFile tool = {})
    {
        machine_ = builder.program_file(kToolPath, tool).program(kToolPath).make_current();
        ResetOsCache();  // the tool sees the new machine
        parameters.insert(parameters.begin(), "qInst_Tools");
        SetProgramArguments(int(parameters.size()), parameters.data());
        return *machine_;
    }

    winsim::Machine& machine() { return *machine_; }

private:
    std::shared_ptr<winsim::Machine> machine_;
};
