// Waiting for objects while a thread handles its messages. The wait ends only by its objects or its
// time-out, not by input: callers look at their queue between waits.
#include "../process_objects.h"

using namespace winsim;

extern "C" DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                                  DWORD dwMilliseconds, DWORD) {
  return api::wait_for_processes(nCount, pHandles, fWaitAll, dwMilliseconds);
}
