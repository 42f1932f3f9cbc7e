// Runs an install or uninstall job the way the main window does: a window receives the status
// messages, the test thread handles the GUI queue until the job is done. Every status report is
// taken the moment it is posted, so quick reports are not lost to the single status record.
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

#include "InstallStatus.h"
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

class InstallJob {
public:
    InstallJob()
    {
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

    HWND window_ = nullptr;
    std::mutex mutex_;
    std::vector<Report> reports_;
    INSTALL_STATUS final_ = {};
};
