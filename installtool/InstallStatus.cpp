#include "InstallStatus.h"

#include <mutex>

INSTALL_STATUS InstallStatus = {};

namespace {

std::mutex& StatusLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

void UpdateInstallStatus(const std::function<void(INSTALL_STATUS&)>& change)
{
    std::lock_guard guard(StatusLock());
    change(InstallStatus);
}

INSTALL_STATUS CopyInstallStatus(const INSTALL_STATUS* posted)
{
    std::lock_guard guard(StatusLock());
    return *posted;
}
