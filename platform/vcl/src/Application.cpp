#include "vcl/Forms.h"

#include "GuiQueue.h"
#include "vcl/System.h"

TApplication* Application = new TApplication;

namespace {

const char* const kWindowClass = "TApplication";

LRESULT CALLBACK ApplicationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case CM_SYNCHRONIZE:
        RunSyncRequest(reinterpret_cast<TSyncRequest*>(lParam));
        return 0;
    case CM_START_THREADS:
        StartPendingThreads();
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

TGuiDispatcher::~TGuiDispatcher() = default;

TApplication::TApplication() : mainThreadId_(GetCurrentThreadId()) {}

bool TApplication::IsGuiThread() const
{
    return GetCurrentThreadId() == mainThreadId_;
}

HWND TApplication::Handle()
{
    if (IsWindow(handle_) || !IsGuiThread()) {
        return IsWindow(handle_) ? handle_ : nullptr;
    }
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ApplicationWindowProc;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);  // fails harmlessly when the class is there already
    handle_ = CreateWindowExA(0, kWindowClass, Title().c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                              nullptr);
    return handle_;
}

void TApplication::SetDispatcher(TGuiDispatcher* dispatcher)
{
    dispatcher_ = dispatcher;
    std::function<void()> wake;
    if (dispatcher) {
        wake = [dispatcher] { dispatcher->Wake(); };
    }
    SetQueueWake(mainThreadId_, wake);
}

void TApplication::ProcessMessages()
{
    if (dispatcher_ && IsGuiThread()) {
        dispatcher_->ProcessEvents();
    } else {
        DispatchMessages();
    }
}

void TApplication::DispatchMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void TApplication::ShowException(const std::exception& error)
{
    MessageBoxA(MainFormHandle, error.what(), Title().c_str(), MB_OK | MB_ICONSTOP);
}

AnsiString TApplication::Title() const
{
    return ChangeFileExt(ExtractFileName(ParamStr(0)), "");
}
