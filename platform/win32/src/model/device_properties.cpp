#include "device_properties.h"

#include <cstdio>

#include <setupapi.h>

#include "winsim/machine.h"

namespace winsim {

namespace {

// The properties Windows keeps as values of the device's Enum key.
struct StoredProperty {
  DWORD property;
  const char* value_name;
};

const StoredProperty kStoredProperties[] = {
    {SPDRP_DEVICEDESC, "DeviceDesc"},
    {SPDRP_HARDWAREID, "HardwareID"},
    {SPDRP_COMPATIBLEIDS, "CompatibleIDs"},
    {SPDRP_SERVICE, "Service"},
    {SPDRP_CLASS, "Class"},
    {SPDRP_CLASSGUID, "ClassGUID"},
    {SPDRP_DRIVER, "Driver"},
    {SPDRP_CONFIGFLAGS, "ConfigFlags"},
    {SPDRP_MFG, "Mfg"},
    {SPDRP_FRIENDLYNAME, "FriendlyName"},
    {SPDRP_LOCATION_INFORMATION, "LocationInformation"},
    {SPDRP_CAPABILITIES, "Capabilities"},
    {SPDRP_UI_NUMBER, "UINumber"},
    {SPDRP_UPPERFILTERS, "UpperFilters"},
    {SPDRP_LOWERFILTERS, "LowerFilters"},
};

DeviceProperty text_property(const std::string& text) { return {REG_SZ, reg_sz_bytes(text)}; }

}  // namespace

bool known_device_property(DWORD property) { return property < SPDRP_MAXIMUM_PROPERTY; }

std::optional<DeviceProperty> device_property(Machine& machine, DEVINST handle, DWORD property) {
  const DevNode* node = machine.devices().find(handle);
  if (!node) return std::nullopt;
  const std::string& instance_id = node->device.instance_id;
  if (property == SPDRP_ENUMERATOR_NAME) return text_property(instance_id.substr(0, instance_id.find('\\')));
  if (property == SPDRP_PHYSICAL_DEVICE_OBJECT_NAME) {
    if (!node->present) return std::nullopt;
    char name[32];
    std::snprintf(name, sizeof name, "\\Device\\%08x", handle);
    return text_property(name);
  }
  for (const StoredProperty& stored : kStoredProperties) {
    if (stored.property != property) continue;
    const RegKey* key = machine.devices().hardware_key(machine.registry(), handle);
    const RegValue* value = key ? key->find_value(stored.value_name) : nullptr;
    if (!value) return std::nullopt;
    return DeviceProperty{value->type, value->data};
  }
  return std::nullopt;
}

}  // namespace winsim
