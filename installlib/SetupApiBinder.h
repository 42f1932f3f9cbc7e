#pragma once
// The binders of the run-time entry points (see EntryPoints.h).
// Os98_SetupApi binds cfgmgr32; Os2K_SetupApi binds advapi32, setupapi and
// newdev first, then runs the cfgmgr32 binding, whose outcome does not change
// its result. Every library is loaded by its full path in the system folder
// (SysWOW64 on the 64-bit systems).

#include <windows.h>

class IOs_SetupApi {
public:
    virtual bool Load() = 0;
    virtual bool Unload() = 0;

protected:
    ~IOs_SetupApi() = default;
};

class Os98_SetupApi : public IOs_SetupApi {
public:
    explicit Os98_SetupApi(int osCode) : osCode_(osCode) {}
    bool Load() override;
    bool Unload() override;
    virtual ~Os98_SetupApi() = default;

protected:
    int osCode_;

private:
    HMODULE cfgmgr32_ = nullptr;
};

class Os2K_SetupApi : public Os98_SetupApi {
public:
    explicit Os2K_SetupApi(int osCode);
    bool Load() override;
    bool Unload() override;
    ~Os2K_SetupApi() override = default;

private:
    HMODULE advapi32_ = nullptr;
    HMODULE setupapi_ = nullptr;
    HMODULE newdev_ = nullptr;
};
