// Waiting for objects while a thread handles its messages. The machine keeps no message queues
// (forms' messages go through the class library's dispatcher), so the wait ends only by its objects
// or its time-out.
#include "../process_objects.h"

using namespace winsim;

extern "C" DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                                  DWORD dwMilliseconds, DWORD) {
  return api::wait_for_processes(nCount, pHandles, fWaitAll, dwMilliseconds);
}
