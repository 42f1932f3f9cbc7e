// The install thread base: what its constructor prepares, the status protocol as the main window
// sees it, the error box, and the operations the product threads share.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <vcl.h>

#include "CloseTvApplications.h"
#include "DeviceMachine.h"
#include "Ostools.h"
#include "ProductSetting.h"
#include "install_Thread.h"
#include "qInstallDll.h"
#include "winsim/desktop.h"

namespace {

using namespace std::chrono_literals;

const char* const InstallShieldKey = "HKLM\\Software\\Tavikon\\InstllShield_Install";
const std::string Regsvr32 = "\"C:\\WINDOWS\\System32\\regsvr32.exe\" ";

// What the install thread asked of the main window, and on which thread.
class FakeForm : public IInstallForm {
public:
    void RefreshDeviceView() override { Add("refresh"); }
    void ShowInfHardwareId() override { Add("show id"); }
    void TopmostOff() override { Add("topmost off"); }
    void TopmostOn() override { Add("topmost on"); }

    void Add(const std::string& what)
    {
        std::lock_guard guard(mutex_);
        events_.push_back(what);
        threads_.push_back(GetCurrentThreadId());
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard guard(mutex_);
        return events_;
    }
    std::vector<DWORD> Threads() const
    {
        std::lock_guard guard(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<DWORD> threads_;
};

// The records as the main window copied them, one per status message.
std::vector<INSTALL_STATUS>* g_posted = nullptr;

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INSTALL_THREAD_STATUS && g_posted != nullptr) {
        EXPECT_EQ(wParam, reinterpret_cast<WPARAM>(&InstallStatus));
        EXPECT_EQ(lParam, 0);
        g_posted->push_back(CopyInstallStatus(reinterpret_cast<const INSTALL_STATUS*>(wParam)));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A product thread whose job comes from the test.
class Job : public InstallThread {
public:
    Job(bool suspended, ApDrvInstall_HwSetting* setting, int mode, int* needReboot, PcHwStatus* status,
        std::function<void(Job&)> body = {})
        : InstallThread(suspended, setting, mode, needReboot, status), body_(std::move(body))
    {
    }

    using InstallThread::DeleteInstallDllCopy;
    using InstallThread::OsCode;
    using InstallThread::RegisterServer;
    using InstallThread::ReportProgress;
    using InstallThread::SetNeedReboot;
    using InstallThread::SetResult;
    using InstallThread::ShowError;
    using InstallThread::Silent;
    using InstallThread::SyncRefreshDeviceView;
    using InstallThread::SyncShowInfHardwareId;
    using InstallThread::UninstallAllInfDevices;
    using InstallThread::UnregisterServer;
    using TThread::Synchronize;

protected:
    void Execute() override
    {
        if (body_) {
            body_(*this);
        }
    }

private:
    std::function<void(Job&)> body_;
};

class InstallThreadTest : public DeviceMachineTest {
protected:
    void TearDown() override
    {
        Application->MainFormHandle = nullptr;
        ActiveInstallForm = nullptr;
        g_posted = nullptr;
        DeviceMachineTest::TearDown();
    }

    // The machine, the main window and the form; product 461 by the SetupAPI method unless the
    // values say otherwise.
    void Start(winsim::MachineBuilder builder, int deviceId = 461,
               std::vector<std::pair<int32_t, const char*>> values = {})
    {
        Use(std::move(builder));
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = MainWindowProc;
        windowClass.lpszClassName = "TinstallForm";
        RegisterClassA(&windowClass);
        mainWindow = CreateWindowExA(0, "TinstallForm", "Install", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(mainWindow, nullptr);
        Application->MainFormHandle = mainWindow;
        ActiveInstallForm = &form;
        g_posted = &posted;
        values.insert(values.begin(), {ParamId::DrvInstallType_XP32, "3"});
        settings = ProductSettings(deviceId, values);
        product = std::make_unique<ApDrvInstall_HwSetting>(settings.get());
        status = std::make_unique<PcHwStatus>();
    }

    std::unique_ptr<Job> MakeJob(std::function<void(Job&)> body, int mode = InstallModeInstall)
    {
        return std::make_unique<Job>(false, product.get(), mode, &needReboot, status.get(), std::move(body));
    }

    // Handles the GUI thread's messages until the job has ended and its last message is in.
    void RunToEnd(Job& job)
    {
        for (int i = 0; i < 5000 && !job.Finished(); ++i) {
            Application->ProcessMessages();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(job.Finished());
        Application->ProcessMessages();
    }

    std::string RegistryText(const char* name)
    {
        const winsim::RegValue* value = machine().registry().value(InstallShieldKey, name);
        return value ? std::string(reinterpret_cast<const char*>(value->data.data())) : "(none)";
    }

    HWND mainWindow = nullptr;
    FakeForm form;
    std::vector<INSTALL_STATUS> posted;
    std::unique_ptr<HwSettingIO> settings;
    std::unique_ptr<ApDrvInstall_HwSetting> product;
    std::unique_ptr<PcHwStatus> status;
    int needReboot = 0;
};

TEST_F(InstallThreadTest, ReportsReachTheMainWindowInOrderAndTheEndIsPostedOnceMore)
{
    Start(winsim::MachineBuilder("xp32"));
    UpdateInstallStatus([](INSTALL_STATUS& record) {
        record.Done = 1;
        record.Result = 1;
        record.Progress = 77;
        std::strcpy(record.Text, "last job");
    });
    std::unique_ptr<Job> job = MakeJob([](Job& self) {
        self.ReportProgress("Install a.inf", 15);
        self.Synchronize([] {});  // lets the main window read each report before the next one
        self.ReportProgress("Waiting....", 90);
        self.Synchronize([] {});
        self.SetResult(1);
        self.ReportProgress("Install Complete", 100);
    });

    // The constructor starts the record afresh.
    const INSTALL_STATUS fresh = CopyInstallStatus(&InstallStatus);
    EXPECT_EQ(fresh.Mode, InstallModeInstall);
    EXPECT_EQ(fresh.DeviceId, 461);
    EXPECT_EQ(fresh.Progress, 0);
    EXPECT_STREQ(fresh.Text, "");
    EXPECT_EQ(fresh.Result, 0);
    EXPECT_EQ(fresh.Done, 0);
    EXPECT_EQ(fresh.Setting, product.get());

    RunToEnd(*job);

    struct Seen {
        int progress;
        std::string text;
        int result;
        int done;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const INSTALL_STATUS& record : posted) {
        seen.push_back({record.Progress, record.Text, record.Result, record.Done});
        EXPECT_EQ(record.Mode, InstallModeInstall);
        EXPECT_EQ(record.DeviceId, 461);
        EXPECT_EQ(record.Setting, product.get());
        EXPECT_EQ(record.Reserved1 | record.Reserved2 | record.Reserved3, 0);
    }
    EXPECT_EQ(seen, (std::vector<Seen>{{15, "Install a.inf", 0, 0},
                                       {90, "Waiting....", 0, 0},
                                       {100, "Install Complete", 1, 0},
                                       {100, "Install Complete", 1, 1}}));
}

TEST_F(InstallThreadTest, AReportKeepsTheFirst255Characters)
{
    Start(winsim::MachineBuilder("xp32"));
    std::string text;
    for (int i = 0; i < 30; ++i) {
        text += "0123456789";
    }
    std::unique_ptr<Job> job = MakeJob([&text](Job& self) {
        self.ReportProgress(text, 45);
        self.ReportProgress("short", 50);  // no tail of the long text stays behind
        self.Synchronize([] {});
        self.ReportProgress(text, 55);
    });
    RunToEnd(*job);
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_STREQ(posted[1].Text, "short");
    EXPECT_EQ(std::string(posted[1].Text, sizeof(posted[1].Text)), "short" + std::string(251, '\0'));
    EXPECT_EQ(std::string(posted[3].Text), text.substr(0, 255));
    EXPECT_EQ(posted[3].Progress, 55);
}

TEST_F(InstallThreadTest, AJobThatThrowsStillEndsWithTheDoneMessage)
{
    Start(winsim::MachineBuilder("xp32"));
    std::unique_ptr<Job> job = MakeJob([](Job&) { throw std::runtime_error("job failed"); }, InstallModeUninstall);
    RunToEnd(*job);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].Done, 1);
    EXPECT_EQ(posted[0].Mode, InstallModeUninstall);
    EXPECT_EQ(posted[0].Result, 0);
    EXPECT_TRUE(job->FatalException());
}

TEST_F(InstallThreadTest, TheMainWindowNeverCopiesHalfAReport)
{
    Start(winsim::MachineBuilder("xp32"));
    const std::string longText(255, 'a');
    std::unique_ptr<Job> job = MakeJob([&longText](Job& self) {
        for (int i = 0; i < 1000; ++i) {
            self.ReportProgress(longText, 10);
            self.ReportProgress("b", 20);
        }
    });
    std::vector<INSTALL_STATUS> copies;
    for (int i = 0; i < 20000 && !job->Finished(); ++i) {
        copies.push_back(CopyInstallStatus(&InstallStatus));
        Application->ProcessMessages();
    }
    RunToEnd(*job);
    copies.insert(copies.end(), posted.begin(), posted.end());
    for (const INSTALL_STATUS& copy : copies) {
        const std::string text = copy.Text;
        const bool whole = (text == longText && copy.Progress == 10) || (text == "b" && copy.Progress == 20) ||
                           (text.empty() && copy.Progress == 0);
        ASSERT_TRUE(whole) << copy.Progress << " " << text;
    }
}

TEST_F(InstallThreadTest, ErrorBoxOnTheGuiThreadBetweenTopmostOffAndOn)
{
    Start(winsim::MachineBuilder("xp32"));
    FakeForm* seen = &form;
    machine().script().answer(IDOK, "Error", "Driver install failed", [seen](winsim::Machine&) { seen->Add("box"); });
    std::unique_ptr<Job> job = MakeJob([seen](Job& self) {
        self.ShowError("Driver install failed");
        seen->Add("after");
    });
    RunToEnd(*job);

    EXPECT_EQ(form.Events(), (std::vector<std::string>{"topmost off", "box", "topmost on", "after"}));
    const std::vector<DWORD> threads = form.Threads();
    ASSERT_EQ(threads.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(threads[i], GetCurrentThreadId());
    }
    EXPECT_EQ(threads[3], job->ThreadID());
    const std::vector<winsim::MessageBoxRecord> boxes = machine().message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].call.text, "Driver install failed");
    EXPECT_EQ(boxes[0].call.caption, "Error");
    EXPECT_EQ(boxes[0].call.flags, 0x50030u);
    EXPECT_EQ(boxes[0].call.thread_id, GetCurrentThreadId());
}

TEST_F(InstallThreadTest, SynchronizedCallbacksReachTheFormOnTheGuiThread)
{
    Start(winsim::MachineBuilder("xp32"));
    std::unique_ptr<Job> job = MakeJob([](Job& self) {
        self.Synchronize([&self] { self.SyncRefreshDeviceView(); });
        self.Synchronize([&self] { self.SyncShowInfHardwareId(); });
    });
    RunToEnd(*job);
    EXPECT_EQ(form.Events(), (std::vector<std::string>{"refresh", "show id"}));
    for (DWORD thread : form.Threads()) {
        EXPECT_EQ(thread, GetCurrentThreadId());
    }
}

struct ConstructorCase {
    const char* name;
    int deviceId;
    int mode;
    const char* method;
    const char* commandLine;
    const char* silentMsgDPinst;
    int silent;
    bool registersFilters;
    bool loadsDriverManager;
};
void PrintTo(const ConstructorCase& c, std::ostream* out) { *out << c.name; }

class InstallThreadConstructorTest : public InstallThreadTest, public ::testing::WithParamInterface<ConstructorCase> {};

TEST_P(InstallThreadConstructorTest, PreparesTheJob)
{
    const ConstructorCase& c = GetParam();
    winsim::MachineBuilder builder("xp32");
    builder.reg_sz(InstallShieldKey, "Need_Reboot", "1");
    Start(builder, c.deviceId, {{ParamId::DrvInstallType_XP32, c.method}, {ParamId::silentMsgDPinst, c.silentMsgDPinst}});
    CmdLineParam::Parse(c.commandLine);
    status = std::make_unique<PcHwStatus>();
    const HWND tvApplication = winsim::current_desktop()->add_window("Koan", "PowerCinema", 4100);
    const std::uint64_t before = machine().clock().now_ms();

    auto job = std::make_unique<Job>(true, product.get(), c.mode, &needReboot, status.get());

    EXPECT_EQ(job->Silent, c.silent);
    EXPECT_EQ(job->OsCode, OsWinXP32);
    EXPECT_EQ(CopyInstallStatus(&InstallStatus).Mode, c.mode);
    EXPECT_EQ(RegistryText("Need_Reboot"), "0");
    const std::vector<std::string> filters = {Regsvr32 + "/s \"C:\\WINDOWS\\System32\\Mpeg2Data.ax\"",
                                              Regsvr32 + "/s \"C:\\WINDOWS\\System32\\PsisRndr.ax\""};
    EXPECT_EQ(machine().programs().command_lines("regsvr32.exe"),
              c.registersFilters ? filters : std::vector<std::string>{});
    EXPECT_FALSE(winsim::current_desktop()->find(tvApplication)) << "TV application still open";
    EXPECT_GE(machine().clock().now_ms() - before, 1000u);
    EXPECT_EQ(QInstallDll_RefreshDevice(), c.loadsDriverManager);

    job.reset();
    EXPECT_FALSE(QInstallDll_RefreshDevice()) << "driver manager left loaded";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallThreadConstructorTest,
    ::testing::Values(
        ConstructorCase{"SetupApiMethodLoadsTheDriverManager", 925, InstallModeInstall, "3", "", "", 0, false, true},
        ConstructorCase{"DPInstMethod", 925, InstallModeInstall, "1", "", "", 0, false, false},
        ConstructorCase{"WindowsInstallerMethod", 925, InstallModeUninstall, "2", "", "", 0, false, false},
        ConstructorCase{"Device301UninstallRegistersTheFilters", 301, InstallModeUninstall, "1", "", "", 0, true,
                        false},
        ConstructorCase{"Device4681InstallRegistersTheFilters", 4681, InstallModeInstall, "3", "", "", 0, true, true},
        ConstructorCase{"SilentSwitch", 925, InstallModeInstall, "3", "1 /s", "0", 1, false, true},
        ConstructorCase{"SilentInstallerSetting", 925, InstallModeInstall, "3", "1", "1", 1, false, true},
        ConstructorCase{"OtherInstallerSetting", 925, InstallModeInstall, "3", "1", "yes", 0, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallThreadTest, NeedRebootValue)
{
    Start(winsim::MachineBuilder("xp32"));
    auto job = std::make_unique<Job>(true, product.get(), InstallModeInstall, &needReboot, status.get());
    EXPECT_EQ(RegistryText("Need_Reboot"), "0");
    job->SetNeedReboot(1);
    EXPECT_EQ(RegistryText("Need_Reboot"), "1");
    job->SetNeedReboot(2);
    EXPECT_EQ(RegistryText("Need_Reboot"), "0");
}

TEST_F(InstallThreadTest, NeedRebootIsSkippedWhenTheKeyCannotBeOpened)
{
    Start(winsim::MachineBuilder("xp32").deny_key(InstallShieldKey));
    auto job = std::make_unique<Job>(true, product.get(), InstallModeInstall, &needReboot, status.get());
    job->SetNeedReboot(1);
    EXPECT_EQ(RegistryText("Need_Reboot"), "(none)");
}

TEST_F(InstallThreadTest, ServersAreRegisteredByTheSystemsRegsvr32)
{
    Start(winsim::MachineBuilder("xp32").file("C:\\Program Files\\Tv\\tvfilter.ax", "server"), 925);
    auto job = std::make_unique<Job>(true, product.get(), InstallModeInstall, &needReboot, status.get());
    const std::string server = "C:\\Program Files\\Tv\\tvfilter.ax";

    EXPECT_TRUE(job->RegisterServer(server));
    EXPECT_TRUE(job->UnregisterServer(server));
    EXPECT_FALSE(job->RegisterServer("C:\\Tv\\a.ax\" /u \"C:\\Tv\\b.ax"));

    EXPECT_EQ(machine().programs().command_lines("regsvr32.exe"),
              (std::vector<std::string>{Regsvr32 + "/s \"" + server + "\"", Regsvr32 + "/U /S \"" + server + "\""}));
    EXPECT_TRUE(machine().log().contains("refused server path"));
}

TEST_F(InstallThreadTest, DeletesTheLibraryCopyOfItsDevice)
{
    Start(winsim::MachineBuilder("xp32")
              .file("C:\\WINDOWS\\system32\\qInstallDll_925.dll", "copy")
              .file("C:\\WINDOWS\\system32\\qInstallDll_926.dll", "copy"),
          925);
    auto job = std::make_unique<Job>(true, product.get(), InstallModeUninstall, &needReboot, status.get());
    job->DeleteInstallDllCopy();
    job->DeleteInstallDllCopy();  // already gone
    EXPECT_FALSE(FileExists("C:\\WINDOWS\\system32\\qInstallDll_925.dll"));
    EXPECT_TRUE(FileExists("C:\\WINDOWS\\system32\\qInstallDll_926.dll"));
}

TEST(CloseTvApplicationsTest, PostsCloseToTheKnownWindowsOnly)
{
    auto machine = winsim::MachineBuilder("xp32").make_current();
    auto desktop = winsim::current_desktop();
    const HWND kex = desktop->add_window("Tkex451Main", "TavikKex451Main", 4200);
    const HWND otherTitle = desktop->add_window("Tkex451Main", "Another title", 4201);
    const HWND anyTitle = desktop->add_window("T7IRCLS", "whatever", 4202);
    const HWND wizard = desktop->add_window("#32770", "Found New Hardware Wizard", 4203);
    std::vector<HWND> remotes;
    for (int i = 0; i < 6; ++i) {
        remotes.push_back(desktop->add_window("#32770", "RmtHID", 4300 + i));
    }

    CloseTvApplications();

    EXPECT_FALSE(desktop->find(kex));
    EXPECT_FALSE(desktop->find(anyTitle));
    EXPECT_TRUE(desktop->find(otherTitle));
    EXPECT_TRUE(desktop->find(wizard));
    int remotesOpen = 0;
    for (HWND remote : remotes) {
        remotesOpen += desktop->find(remote) ? 1 : 0;
    }
    EXPECT_EQ(remotesOpen, 1) << "five tries at the remote-control window";
    winsim::set_current_machine(nullptr);
}

// Uninstall of every INF device: a product of the running version with these INF files.
class UninstallAllTest : public InstallThreadTest {
protected:
    // The device 1E3B:4611 is plugged in and driven from stick.inf.
    winsim::MachineBuilder StickMachine()
    {
        winsim::MachineBuilder builder("xp32");
        builder.file(ToolFolder + "inf\\stick.inf", Inf({"USB\\VID_1E3B&PID_4611"}))
            .file(ToolFolder + "inf\\tvdrv.sys", "driver")
            .then([](winsim::Machine& m) {
                const DEVINST stick = m.devices().plug_usb(m, Usb(0x1E3B, 0x4611));
                m.devices().install_driver_from(m, stick, ToolFolder + "inf\\stick.inf");
            });
        return builder;
    }

    static HARDWARE_ID Stick()
    {
        HARDWARE_ID stick = {};
        stick.BusType = HwBusUsb;
        std::strcpy(stick.HardwareId, "USB\\VID_1E3B&PID_4611");
        stick.VendorId = 0x1E3B;
        stick.ProductId = 0x4611;
        return stick;
    }

    // Runs UninstallAllInfDevices as a job and gives the messages it posted, the done one included.
    void RunUninstall()
    {
        std::unique_ptr<Job> job = MakeJob([](Job& self) { self.UninstallAllInfDevices(); }, InstallModeUninstall);
        RunToEnd(*job);
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted.back().Done, 1);
    }
};

TEST_F(UninstallAllTest, RemovesTheDeviceAndThenItsInfCopies)
{
    Start(StickMachine(), 461, XpInfSlots({"stick.inf"}));
    ASSERT_EQ(winsim::oem_infs(machine()).size(), 1u);
    RunUninstall();
    ASSERT_EQ(posted.size(), 6u) << "five reports and the end";
    EXPECT_STREQ(posted[4].Text, "Unistall complete");
    EXPECT_EQ(posted[4].Progress, 100);
    EXPECT_EQ(posted[4].Result, 0) << "the callers set the result";
    EXPECT_EQ(PcHwStatus().IsPresent(Stick()), 0);
    EXPECT_TRUE(winsim::oem_infs(machine()).empty());
}

TEST_F(UninstallAllTest, ADeviceThatStaysKeepsItsInfCopies)
{
    // A user without administrator rights can neither remove the device nor its Enum key.
    Start(StickMachine().user("Ann", false), 461, XpInfSlots({"stick.inf"}));
    machine().devices().faults().remove_device_error = ERROR_ACCESS_DENIED;
    RunUninstall();
    ASSERT_EQ(posted.size(), 3u) << "removal and check, then the end";
    EXPECT_STREQ(posted[1].Text, "Check Device status.");
    EXPECT_EQ(posted[1].Progress, 60);
    EXPECT_EQ(winsim::oem_infs(machine()).size(), 1u);
    EXPECT_EQ(PcHwStatus().IsPresent(Stick()), 1);
}

TEST_F(UninstallAllTest, WalksTheIdsOfTheRunningVersionsInfFilesOnly)
{
    winsim::MachineBuilder builder("xp32");
    builder.file(ToolFolder + "inf\\two.inf", Inf({"USB\\VID_1E3B&PID_0001", "USB\\VID_1E3B&PID_0002"}))
        .file(ToolFolder + "inf\\none.inf", Inf({}))
        .file(ToolFolder + "inf\\one.inf", Inf({"USB\\VID_1E3B&PID_0003"}))
        .file(ToolFolder + "inf\\vista.inf", Inf({"USB\\VID_1E3B&PID_0004"}));
    std::vector<std::pair<int32_t, const char*>> values = XpInfSlots({"two.inf", "missing.inf", "none.inf", "one.inf"});
    values.emplace_back(ParamId::InfFileNameVista32_0, "vista.inf");
    values.emplace_back(ParamId::driver98Path, "inf");  // the Vista 32-bit folder
    Start(builder, 461, values);
    RunUninstall();
    EXPECT_EQ(posted.size(), 3u * 5u + 1u) << "five reports for each of the three ids";
}

}  // namespace
