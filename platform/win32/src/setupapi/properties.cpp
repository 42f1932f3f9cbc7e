#include <cstring>

#include "device_sets.h"
#include "model/device_properties.h"

using namespace winsim;

extern "C" BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                         DWORD Property, PDWORD PropertyRegDataType,
                                                         PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                                         PDWORD RequiredSize) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  const DEVINST member = api::set_member(machine, DeviceInfoSet, DeviceInfoData);
  if (!member) return FALSE;
  if (!known_device_property(Property)) return api::fail(ERROR_INVALID_REG_PROPERTY, FALSE);
  if (!PropertyBuffer && PropertyBufferSize) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!machine.devices().hardware_key(machine.registry(), member))
    return api::fail(ERROR_NO_SUCH_DEVINST, FALSE);
  auto property = device_property(machine, member, Property);
  if (!property) return api::fail(ERROR_INVALID_DATA, FALSE);
  if (RequiredSize) *RequiredSize = DWORD(property->data.size());
  if (PropertyRegDataType) *PropertyRegDataType = property->type;
  if (PropertyBufferSize < property->data.size()) return api::fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::memcpy(PropertyBuffer, property->data.data(), property->data.size());
  api::set_error(ERROR_SUCCESS);
  return TRUE;
}
