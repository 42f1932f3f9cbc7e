#pragma once
// A text option with a default, kept in a registry value.

#include <cstdint>
#include <optional>
#include <string>

class HKLM_RegDataRW;

class IStringSetting {
public:
    virtual ~IStringSetting() = default;

    virtual const char* GetValue() const = 0;
    virtual void SetValue(const char* text) = 0;
    virtual const char* GetDefault() const = 0;
    // The registry value name; null when none.
    virtual const char* GetName() const = 0;
    // Slots kept free: 0, and the reserved word (0).
    virtual int Reserved4() const = 0;
    virtual int32_t GetReserved() const = 0;
};

class StringRegData : public IStringSetting {
public:
    // The current text starts as the default; a null default is the empty
    // text. A value without a name is neither read nor written.
    StringRegData(const char* valueName, const char* defaultText);

    const char* GetValue() const override;
    // A null text stores the empty text.
    void SetValue(const char* text) override;
    const char* GetDefault() const override;
    const char* GetName() const override;
    int Reserved4() const override;
    int32_t GetReserved() const override;

    // Takes the registry value (up to 1023 characters) when it can be read;
    // gives whether it could.
    bool LoadFrom(HKLM_RegDataRW* registry);
    bool SaveTo(HKLM_RegDataRW* registry) const;

private:
    std::optional<std::string> name_;
    std::string value_;
    std::string default_;
    int32_t reserved_ = 0;
};
