// The requester's security context: the user-mode caller whose request a thread runs, and the
// privilege check drivers make against it.
#include "internal.h"

#include <algorithm>

namespace ksim {
namespace {
thread_local const Caller* t_caller = nullptr;
}  // namespace

Caller Caller::Administrator() { return {"Administrator", {SE_CHANGE_NOTIFY_PRIVILEGE, SE_LOAD_DRIVER_PRIVILEGE}}; }

Caller Caller::StandardUser() { return {"User", {SE_CHANGE_NOTIFY_PRIVILEGE}}; }

CallerScope::CallerScope(const Caller& caller) : previous_(t_caller) { t_caller = &caller; }

CallerScope::~CallerScope() { t_caller = previous_; }

}  // namespace ksim

extern "C" BOOLEAN SeSinglePrivilegeCheck(LUID PrivilegeValue, KPROCESSOR_MODE PreviousMode) {
    ksim::RequireIrqlAtMost(PASSIVE_LEVEL, "SeSinglePrivilegeCheck");
    if (PreviousMode == KernelMode) return TRUE;
    const ksim::Caller* caller = ksim::t_caller;
    if (caller == nullptr || PrivilegeValue.HighPart != 0) return FALSE;
    const auto& held = caller->enabledPrivileges;
    return std::find(held.begin(), held.end(), LONG(PrivilegeValue.LowPart)) != held.end();
}
