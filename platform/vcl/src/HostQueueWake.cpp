// The host event loop hears of messages posted to a thread through the machine's desktop.
#include "GuiQueue.h"
#include "winsim/desktop.h"

void SetQueueWake(DWORD threadId, std::function<void()> wake)
{
    winsim::current_desktop()->set_wake(threadId, std::move(wake));
}
