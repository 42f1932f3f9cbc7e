#pragma once
// The settings of one product in a flat table of values, one per row of
// ParamKeyTable in ascending ParamID order, filled with the defaults of its
// product number. Saving to the registry is left to the store class that
// derives from it.

#include <cstdint>
#include <string>
#include <vector>

#include "ITavikSetting.h"
#include "TavikParam.h"

class TavikSettingBase : public ITavikSetting {
public:
    TavikSettingBase(int productNumber, int installDriver);
    TavikSettingBase(int productNumber, int installDriver, const char* name);
    // Defaults of the source's hardware id, then every value, the name and
    // the bound control of the source.
    explicit TavikSettingBase(const ITavikSetting* source);
    TavikSettingBase(const TavikSettingBase&) = delete;
    TavikSettingBase& operator=(const TavikSettingBase&) = delete;
    ~TavikSettingBase() override;

    // One empty value per table row, then the defaults of the product number.
    void ResetToDefaults(int productNumber);

    int GetHardwareId() const override;
    void SetHardwareId(int value) override;
    int GetHardwareSubId() const override;
    const char* GetName() const override;
    void SetName(const char* name) override;
    void CopyFrom(const ITavikSetting* source) override;
    const char* GetKeyName(int32_t id) const override;
    const char* GetString(int32_t id) const override;
    int GetInt(int32_t id, int defaultValue) const override;
    void SetControl(TControl* control) override;
    TControl* GetControl() const override;
    void SetInt(int32_t id, int value) override;
    void SetString(int32_t id, const char* text) override;
    int Reserved13(int32_t, int32_t, int32_t) override;
    void Reserved14(int32_t, int32_t, int32_t) override;

    int ReadRegInt(const char* keyPath, const char* valueName) override;
    void WriteRegInt(const char* keyPath, const char* valueName, int value) override;
    bool ReadRegBinary(const char* keyPath, const char* valueName, void* buffer, int size) override;
    void WriteRegBinary(const char* keyPath, const char* valueName, const void* buffer, int size) override;
    bool ReadRegString(const char* keyPath, const char* valueName, char* buffer, int size) override;
    void WriteRegString(const char* keyPath, const char* valueName, const char* text, int32_t unused) override;

private:
    // Null for an id that is not in the table.
    const TavikParam* Find(int32_t id) const;
    TavikParam* Find(int32_t id);

    std::vector<TavikParam> params_;  // the slots of ParamIndex::Rows()
    TControl* control_ = nullptr;
    std::string name_;
};
