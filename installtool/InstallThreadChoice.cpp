#include "InstallThreadChoice.h"

#include <algorithm>
#include <initializer_list>

#include "CopyInf_install_thread.h"
#include "CopyInf_uninstall_thread.h"
#include "DPInst_Thread.h"
#include "DPInst_uninstall_thread.h"
#include "General_install_thread.h"
#include "Hz468_install_thread.h"
#include "Hz468_uninstall_thread.h"
#include "Hz759_uninstall_thread.h"
#include "Hz842_Install_thread.h"
#include "Hz842_unInstall_thread.h"
#include "MsiInstall_Thread.h"
#include "MsiUnInstall_Thread.h"
#include "qf461_install_thread.h"
#include "qf461_uninstall_thread.h"
#include "qf468d_install_thread.h"
#include "qf468d_uninstall_thread.h"
#include "Qf926_install_thread.h"
#include "Qf926_uninstall_thread.h"
#include "wdh235_install_thread.h"
#include "wdh235_unInstall_thread.h"
#include "XN925_uninstall_thread.h"

namespace {

using C = InstallThreadClass;

struct SetupApiThreads {
    std::initializer_list<int> deviceIds;
    InstallThreadClass install;
    InstallThreadClass uninstall;
};

const SetupApiThreads SetupApiTable[] = {
    {{235}, C::Wdh235_install, C::Wdh235_unInstall},
    {{842}, C::Hz842_install, C::Hz842_unInstall},
    {{301}, C::Hz468_install, C::Hz468_unInstall},
    {{302}, C::QF468D_install, C::QF468D_unInstall},
    {{461}, C::Qf461_install, C::Qf461_unInstall},
    {{481, 846, 926, 7451}, C::Qf926_install, C::Qf926_unInstall},
    {{536}, C::General_install, C::XN925_unInstall},
    {{814, 925, 914}, C::CopyInf_install, C::XN925_unInstall},
    {{7591}, C::CopyInf_install, C::Hz759_unInstall},
};

const SetupApiThreads SetupApiDefault = {{}, C::CopyInf_install, C::CopyInf_unInstall};

const SetupApiThreads& SetupApiRow(int deviceId)
{
    for (const SetupApiThreads& row : SetupApiTable) {
        if (std::find(row.deviceIds.begin(), row.deviceIds.end(), deviceId) != row.deviceIds.end()) {
            return row;
        }
    }
    return SetupApiDefault;
}

}  // namespace

InstallThreadClass ChooseInstallThread(int installMethod, int deviceId, int mode)
{
    const bool install = mode == InstallModeInstall;
    switch (installMethod) {
    case InstallMethodDPInst:
        return install ? C::DPInstThread : C::DPInst_unInstall;
    case InstallMethodMsi:
        return install ? C::MsiInstall_Thread : C::MsiUninstall_Thread;
    case InstallMethodSetupApi: {
        const SetupApiThreads& row = SetupApiRow(deviceId);
        return install ? row.install : row.uninstall;
    }
    default:
        return C::None;
    }
}

InstallThread* CreateInstallThread(InstallThreadClass threadClass, ApDrvInstall_HwSetting* setting, int* needReboot,
                                   PcHwStatus* status)
{
    switch (threadClass) {
    case C::CopyInf_install:
        return new CopyInf_install(false, setting, needReboot, status);
    case C::CopyInf_unInstall:
        return new CopyInf_unInstall(false, setting, needReboot, status);
    case C::DPInstThread:
        return new DPInstThread(false, setting, needReboot, status);
    case C::DPInst_unInstall:
        return new DPInst_unInstall(false, setting, needReboot, status);
    case C::MsiInstall_Thread:
        return new MsiInstall_Thread(false, setting, needReboot, status);
    case C::MsiUninstall_Thread:
        return new MsiUninstall_Thread(false, setting, needReboot, status);
    case C::Wdh235_install:
        return new Wdh235_install(false, setting, needReboot, status);
    case C::Wdh235_unInstall:
        return new Wdh235_unInstall(false, setting, needReboot, status);
    case C::Hz842_install:
        return new Hz842_install(false, setting, needReboot, status);
    case C::Hz842_unInstall:
        return new Hz842_unInstall(false, setting, needReboot, status);
    case C::Hz468_install:
        return new Hz468_install(false, setting, needReboot, status);
    case C::Qf461_install:
        return new Qf461_install(false, setting, needReboot, status);
    case C::QF468D_install:
        return new QF468D_install(false, setting, needReboot, status);
    case C::QF468D_unInstall:
        return new QF468D_unInstall(false, setting, needReboot, status);
    case C::Qf461_unInstall:
        return new Qf461_unInstall(false, setting, needReboot, status);
    case C::Hz468_unInstall:
        return new Hz468_unInstall(false, setting, needReboot, status);
    case C::Hz759_unInstall:
        return new Hz759_unInstall(false, setting, needReboot, status);
    case C::General_install:
        return new General_install(false, setting, needReboot, status);
    case C::Qf926_install:
        return new Qf926_install(false, setting, needReboot, status);
    case C::Qf926_unInstall:
        return new Qf926_unInstall(false, setting, needReboot, status);
    case C::XN925_unInstall:
        return new XN925_unInstall(false, setting, needReboot, status);
    default:
        return nullptr;  // the product threads of this build
    }
}
