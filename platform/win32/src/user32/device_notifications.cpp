// Device-interface notifications for windows (winsim/desktop.h broadcasts the events).
#include <cstddef>

#include <dbt.h>

#include "../api.h"
#include "model/guid_text.h"
#include "winsim/desktop.h"

using namespace winsim;

extern "C" HDEVNOTIFY WINAPI RegisterDeviceNotificationA(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags) {
  const DWORD all_classes = Flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES;
  if ((Flags & ~DWORD(DEVICE_NOTIFY_ALL_INTERFACE_CLASSES)) != DEVICE_NOTIFY_WINDOW_HANDLE)
    return api::fail(ERROR_INVALID_PARAMETER, HDEVNOTIFY(nullptr));
  const auto* header = static_cast<const DEV_BROADCAST_HDR*>(NotificationFilter);
  if (!header || header->dbch_size < sizeof(DEV_BROADCAST_HDR)) return api::fail(ERROR_INVALID_DATA, HDEVNOTIFY(nullptr));
  if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
      header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name))
    return api::fail(ERROR_INVALID_DATA, HDEVNOTIFY(nullptr));
  const auto* filter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(NotificationFilter);
  const HDEVNOTIFY registered = current_desktop()->register_device_notification(
      static_cast<HWND>(hRecipient), guid_text(filter->dbcc_classguid), all_classes != 0);
  if (!registered) return api::fail(ERROR_INVALID_WINDOW_HANDLE, HDEVNOTIFY(nullptr));
  return registered;
}

extern "C" BOOL WINAPI UnregisterDeviceNotification(HDEVNOTIFY Handle) {
  const DWORD error = current_desktop()->unregister_device_notification(Handle);
  if (error != ERROR_SUCCESS) return api::fail(error, FALSE);
  return TRUE;
}
