#pragma once
// Reads and writes the values of one registry key below HKEY_CURRENT_USER.

#include <memory>

class TRegistry;

class I_HKLM_RegDataRW {
public:
    virtual ~I_HKLM_RegDataRW() = default;

    // Every operation gives false when the value name is null.
    virtual bool ReadInt(const char* valueName, int* value) = 0;
    virtual bool WriteInt(const char* valueName, int value) = 0;
    // Copies at most size - 1 characters and a terminator.
    virtual bool ReadString(const char* valueName, char* buffer, int size) = 0;
    virtual bool WriteString(const char* valueName, const char* text) = 0;
    // True when at least one byte was read.
    virtual bool ReadBinary(const char* valueName, void* buffer, int size) = 0;
    virtual bool WriteBinary(const char* valueName, const void* buffer, int size) = 0;
    virtual bool IsOpen() const = 0;
    virtual bool DeleteValue(const char* valueName) = 0;
};

class HKLM_RegDataRW : public I_HKLM_RegDataRW {
public:
    // readOnly = 1 opens the key read-only; any other value opens it for
    // writing and creates it when missing. A null key path opens nothing.
    HKLM_RegDataRW(const char* keyPath, int readOnly);
    ~HKLM_RegDataRW() override;
    HKLM_RegDataRW(const HKLM_RegDataRW&) = delete;
    HKLM_RegDataRW& operator=(const HKLM_RegDataRW&) = delete;

    bool ReadInt(const char* valueName, int* value) override;
    bool WriteInt(const char* valueName, int value) override;
    bool ReadString(const char* valueName, char* buffer, int size) override;
    bool WriteString(const char* valueName, const char* text) override;
    bool ReadBinary(const char* valueName, void* buffer, int size) override;
    bool WriteBinary(const char* valueName, const void* buffer, int size) override;
    bool IsOpen() const override;
    bool DeleteValue(const char* valueName) override;

private:
    bool HasValue(const char* valueName) const;

    std::unique_ptr<TRegistry> registry_;
    bool opened_ = false;
};
