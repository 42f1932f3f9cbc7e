#pragma once
// The settings of one product: one text value per row of ParamKeyTable,
// read and written by setting number.

#include <cstdint>

// A control bound to a setting is a widget of the forms; the settings only
// keep the pointer.
class QWidget;
using TControl = QWidget;

class ITavikSetting {
public:
    virtual ~ITavikSetting() = default;

    virtual int GetHardwareId() const = 0;
    virtual void SetHardwareId(int value) = 0;
    virtual int GetHardwareSubId() const = 0;
    virtual const char* GetName() const = 0;
    virtual void SetName(const char* name) = 0;
    virtual void CopyFrom(const ITavikSetting* source) = 0;
    // "Error" for a number that is not in the table.
    virtual const char* GetKeyName(int32_t id) const = 0;
    // "Error" for a number that is not in the table; the text stays valid
    // until the value is next written.
    virtual const char* GetString(int32_t id) const = 0;
    // -1 for a number that is not in the table; defaultValue when the text
    // is not a number.
    virtual int GetInt(int32_t id, int defaultValue) const = 0;
    virtual void SetControl(TControl* control) = 0;
    virtual TControl* GetControl() const = 0;
    virtual void SetInt(int32_t id, int value) = 0;
    virtual void SetString(int32_t id, const char* text) = 0;
    virtual int Reserved13(int32_t, int32_t, int32_t) = 0;
    virtual void Reserved14(int32_t, int32_t, int32_t) = 0;

    // Values of a key below HKEY_CURRENT_USER; the settings are not touched.
    virtual int ReadRegInt(const char* keyPath, const char* valueName) = 0;
    virtual void WriteRegInt(const char* keyPath, const char* valueName, int value) = 0;
    virtual bool ReadRegBinary(const char* keyPath, const char* valueName, void* buffer, int size) = 0;
    virtual void WriteRegBinary(const char* keyPath, const char* valueName, const void* buffer, int size) = 0;
    virtual bool ReadRegString(const char* keyPath, const char* valueName, char* buffer, int size) = 0;
    virtual void WriteRegString(const char* keyPath, const char* valueName, const char* text, int32_t unused) = 0;

    virtual void SaveToRegistry(const char* name) = 0;
};
