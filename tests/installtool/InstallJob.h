// Runs an install or uninstall job the way the main window does: a window receives the status
// messages, the test thread handles the GUI queue until the job is done. Every status report is
// taken the moment it is posted, so quick reports are not lost to the single status record.
// The job's form refreshes the device list it is given when a thread asks it to refresh its view,
// and records what the thread asked of it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <vcl.h>
#include <winsim/desktop.h>

#include "IInstallForm.h"
#include "InstallStatus.h"
#include "PcHwStatus.h"
#include "install_Thread.h"

struct Report {
    std::string text;
    int progress;
    bool operator==(const Report&) const = default;
};

inline void PrintTo(const Report& report, std::ostream* out)
{
    *out << '"' << report.text << "\" at " << report.progress;
}

// The main window as the install threads see it.
class JobForm : public IInstallForm {
public:
    void RefreshDeviceView() override
    {
        if (devices != nullptr) {
            devices->Refresh();
        }
        Add("refresh");
    }
    void ShowInfHardwareId() override { Add("show id"); }
    void TopmostOff() override { Add("topmost off"); }
    void TopmostOn() override { Add("topmost on"); }

    std::vector<std::string> Calls()
    {
        std::lock_guard guard(mutex_);
        return calls_;
    }

    PcHwStatus* devices = nullptr;

private:
    void Add(const char* call)
    {
        std::lock_guard guard(mutex_);
        calls_.push_back(call);
    }

    std::mutex mutex_;
    std::vector<std::string> calls_;
};

class InstallJob {
public:
    // Threads made while the job exists reach its form.
    explicit InstallJob(PcHwStatus* devices = nullptr)
    {
        form_.devices = devices;
        previousForm_ = ActiveInstallForm;
        ActiveInstallForm = &form_;
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "TJobMainForm";
        RegisterClassA(&windowClass);
        window_ = CreateWindowExA(0, "TJobMainForm", "main", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        Application->MainFormHandle = window_;
        Application->Handle();  // the GUI thread's window for Synchronize on this machine
        winsim::current_desktop()->set_wake(GetCurrentThreadId(), [this] { TakeReport(); });
    }
    ~InstallJob()
    {
        winsim::current_desktop()->set_wake(GetCurrentThreadId(), {});
        ActiveInstallForm = previousForm_;
        Application->MainFormHandle = nullptr;
        DestroyWindow(window_);
    }

    // Handles the GUI queue until the job has ended and marked the record done, then waits for
    // and deletes it as the main window does.
    void Run(std::unique_ptr<InstallThread> thread)
    {
        using namespace std::chrono_literals;
        {
            std::lock_guard guard(mutex_);
            reports_.clear();  // the record of an earlier job
        }
        for (int i = 0; i < 20000 && !(thread->Finished() && InstallStatus.Done == 1); ++i) {
            Application->ProcessMessages();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(thread->Finished()) << "the job did not end";
        thread->Terminate();
        thread->WaitFor();
        Application->ProcessMessages();
        final_ = CopyInstallStatus(&InstallStatus);
    }

    std::vector<Report> Reports()
    {
        std::lock_guard guard(mutex_);
        return reports_;
    }
    const INSTALL_STATUS& Final() const { return final_; }
    JobForm& Form() { return form_; }
    HWND MainWindow() const { return window_; }

private:
    // Called by the poster of each message to the GUI thread; a status report changes the record.
    void TakeReport()
    {
        const INSTALL_STATUS record = CopyInstallStatus(&InstallStatus);
        std::lock_guard guard(mutex_);
        const Report report{record.Text, record.Progress};
        if (record.Text[0] != '\0' && (reports_.empty() || !(reports_.back() == report))) {
            reports_.push_back(report);
        }
    }

    JobForm form_;
    IInstallForm* previousForm_ = nullptr;
    HWND window_ = nullptr;
    std::mutex mutex_;
    std::vector<Report> reports_;
    INSTALL_STATUS final_ = {};
};
