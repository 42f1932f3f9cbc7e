#pragma once
// An integer option with a default and a previous value to revert to,
// optionally tied to a setting.

#include <cstdint>
#include <optional>
#include <string>

class ITavikSetting;

class ISetting {
public:
    virtual ~ISetting() = default;

    virtual int GetValue() const = 0;
    // A new value moves the current one to "previous"; the same value keeps it.
    virtual void SetValue(int value) = 0;
    virtual int GetDefault() const = 0;
    virtual void Revert() = 0;
    virtual void Commit() = 0;
    // Null when the value has no name.
    virtual const char* GetName() const = 0;
    virtual int GetPrevious() const = 0;
    virtual void SetDefault(int value) = 0;
    // A slot kept free; gives 0.
    virtual int Reserved8() const = 0;
    virtual int32_t GetId() const = 0;
};

class IntRegData : public ISetting {
public:
    // Current, default and previous value all start as value; a null name
    // gives a value without a name.
    IntRegData(const char* name, int value);
    // Named after the setting's key and starting with its value (defaultValue
    // when it is not a number); without a source, unnamed at defaultValue.
    IntRegData(int32_t paramId, const ITavikSetting* source, int defaultValue);

    int GetValue() const override;
    void SetValue(int value) override;
    int GetDefault() const override;
    void Revert() override;
    void Commit() override;
    const char* GetName() const override;
    int GetPrevious() const override;
    void SetDefault(int value) override;
    int Reserved8() const override;
    int32_t GetId() const override;

private:
    int current_;
    int default_;
    int previous_;
    int32_t id_ = 0;
    std::optional<std::string> name_;
};
