// Closes Windows' new-hardware wizard and its balloon every half second while enabled, and keeps the
// main form in the topmost band when asked (never on Vista).
#pragma once

#include <atomic>

#include <vcl.h>

class CheckDeviceWizardThread : public TThread {
public:
    explicit CheckDeviceWizardThread(bool CreateSuspended);
    ~CheckDeviceWizardThread() override;

    void Enable() { enabled_ = 1; }
    void Disable() { enabled_ = 0; }
    // Puts the main form into the topmost band (on 1) or out of it; gives the window call's result.
    int SetTopmost(int on);

protected:
    void Execute() override;

private:
    void CloseWizard();

    std::atomic<int> enabled_{0};
    int osCode_;
    int bits_ = 32;
    std::atomic<int> topmost_{0};
};
