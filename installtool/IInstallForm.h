// What the install threads use of the main window. The main window sets ActiveInstallForm while it
// exists; an install thread takes it when it is made.
#pragma once

class IInstallForm {
public:
    // Main thread (install threads reach them through Synchronize).
    virtual void RefreshDeviceView() = 0;
    virtual void ShowInfHardwareId() = 0;
    // Any thread: take the window out of the topmost band around a message box, and back.
    virtual void TopmostOff() = 0;
    virtual void TopmostOn() = 0;

protected:
    ~IInstallForm() = default;
};

extern IInstallForm* ActiveInstallForm;
