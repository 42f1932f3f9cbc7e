// TRegistry: one open key below a root key, with typed value access through the registry API.
#pragma once

#include <windows.h>

#include "vcl/Classes.h"

// A registry read or write that failed, or a value of another type than the one asked for.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegKeyInfo {
    int NumSubKeys;
    int MaxSubKeyLen;
    int NumValues;
    int MaxValueLen;
    int MaxDataLen;
    FILETIME FileTime;
};

struct TRegDataInfo {
    TRegDataType RegData;
    int DataSize;
};

// Key paths are relative to the open key, or to the root key when none is open or when they start
// with "\". Reading a value of another type, or writing one that the key refuses, raises
// ERegistryException; opening, deleting and existence checks give false instead.
class TRegistry {
public:
    TRegistry();  // HKEY_CURRENT_USER, KEY_ALL_ACCESS
    explicit TRegistry(REGSAM access);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const;
    void SetRootKey(HKEY rootKey);  // closes the open key
    REGSAM Access() const;
    void SetAccess(REGSAM access);  // used by later opens
    HKEY CurrentKey() const;        // nullptr when no key is open
    const AnsiString& CurrentPath() const;

    bool OpenKey(const AnsiString& key, bool canCreate);
    bool OpenKeyReadOnly(const AnsiString& key);  // with KEY_READ, which becomes the access
    void CloseKey();
    bool DeleteKey(const AnsiString& key);  // with all its subkeys
    bool DeleteValue(const AnsiString& name);
    bool KeyExists(const AnsiString& key);
    bool ValueExists(const AnsiString& name);

    bool GetKeyInfo(TRegKeyInfo& info);
    bool GetDataInfo(const AnsiString& name, TRegDataInfo& info);
    TRegDataType GetDataType(const AnsiString& name);  // rdUnknown when missing
    int GetDataSize(const AnsiString& name);           // -1 when missing
    void GetKeyNames(TStringList* names);              // of the open key; cleared first
    void GetValueNames(TStringList* names);

    AnsiString ReadString(const AnsiString& name);  // "" when missing; a string or expand string
    int ReadInteger(const AnsiString& name);        // a REG_DWORD; raises when missing
    // Copies a binary value into the buffer and gives its size; 0 when missing. Raises when the
    // value is not binary or larger than the buffer.
    int ReadBinaryData(const AnsiString& name, void* buffer, int bufferSize);

    void WriteString(const AnsiString& name, const AnsiString& value);
    void WriteInteger(const AnsiString& name, int value);
    void WriteBinaryData(const AnsiString& name, const void* buffer, int bufferSize);

private:
    HKEY BaseKey(bool relative) const;
    void ChangeKey(HKEY key, const AnsiString& path);
    void PutData(const AnsiString& name, const void* data, DWORD size, DWORD type);

    HKEY rootKey_ = HKEY_CURRENT_USER;
    REGSAM access_ = KEY_ALL_ACCESS;
    HKEY currentKey_ = nullptr;
    AnsiString currentPath_;
};
