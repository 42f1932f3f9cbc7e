#pragma once
// An option list: options with a key, a display text, an enabled flag and
// data of the owner's choice, and the selected key with its default and the
// key to revert to.

#include <cstdint>
#include <string>
#include <vector>

#include "IntRegData.h"

class ITavikSetting;

struct SetupItem {
    int32_t key;
    std::string text;
    uint8_t enabled;  // 1 enabled, 0 disabled
    intptr_t data;    // a number, or the address of the owner's record
};

class ISettingData {
public:
    virtual ~ISettingData() = default;

    // Indexes count options from 0; out of range gives the fallback named.
    virtual const char* GetNameAt(int index) const = 0;   // "Error"
    virtual const char* GetNameOfKey(int key) const = 0;  // "Error"
    virtual uint8_t GetEnabledAt(int index) const = 0;    // 0
    // Selects the key of every option with exactly this text, in list order.
    virtual void SelectByName(const char* text) = 0;
    virtual bool SelectByKey(int key) = 0;
    virtual bool SelectAt(int index) = 0;
    virtual void SetEnabled(int key, uint8_t enabled) = 0;
    virtual int GetKey() const = 0;
    virtual const char* GetCurrentName() const = 0;  // "ErrorSettingString"
    virtual int GetCurrentIndex() const = 0;         // -1
    virtual void Revert() = 0;
    virtual void Commit() = 0;
    virtual int GetCount() const = 0;
    virtual int GetDefaultKey() const = 0;
    virtual int IndexOfKey(int key) const = 0;  // -1
    virtual int GetKeyAt(int index) const = 0;  // -1
    virtual bool HasKey(int key) const = 0;
    virtual bool RemoveKey(int key) = 0;
    virtual intptr_t GetDataAt(int index) const = 0;   // 0
    virtual intptr_t GetDataOfKey(int key) const = 0;  // 0
    virtual const char* GetName() const = 0;
    virtual bool Add(int key, const char* text, intptr_t data, uint8_t enabled) = 0;
    virtual int32_t GetId() const = 0;
};

class SettingString : public ISettingData {
public:
    using ChangeCallback = void (*)(void* context);

    SettingString(const char* name, int initialKey);
    // Starts at the setting's value and takes the setting's key as its name.
    SettingString(int32_t paramId, const ITavikSetting* source, int defaultKey);

    // Called after every selection.
    void SetChangeCallback(ChangeCallback callback, void* context);
    void Clear();

    const char* GetNameAt(int index) const override;
    const char* GetNameOfKey(int key) const override;
    uint8_t GetEnabledAt(int index) const override;
    void SelectByName(const char* text) override;
    bool SelectByKey(int key) override;
    bool SelectAt(int index) override;
    void SetEnabled(int key, uint8_t enabled) override;
    int GetKey() const override;
    const char* GetCurrentName() const override;
    int GetCurrentIndex() const override;
    void Revert() override;
    void Commit() override;
    int GetCount() const override;
    int GetDefaultKey() const override;
    int IndexOfKey(int key) const override;
    int GetKeyAt(int index) const override;
    bool HasKey(int key) const override;
    bool RemoveKey(int key) override;
    intptr_t GetDataAt(int index) const override;
    intptr_t GetDataOfKey(int key) const override;
    const char* GetName() const override;
    bool Add(int key, const char* text, intptr_t data, uint8_t enabled) override;
    int32_t GetId() const override;

private:
    // The one path of every selection; the key need not be in the list.
    void SelectKey(int key);
    const SetupItem* ItemAt(int index) const;

    ChangeCallback callback_ = nullptr;
    void* context_ = nullptr;
    std::vector<SetupItem> options_;
    IntRegData current_;
    int32_t id_ = 0;
};
