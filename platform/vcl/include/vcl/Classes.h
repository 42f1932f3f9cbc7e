// TStringList: an ordered list of strings with name=value access and text-file loading.
#pragma once

#include <vector>

#include "vcl/SysUtils.h"

// An index outside the list.
class EStringListError : public Exception {
public:
    using Exception::Exception;
};

// File stream errors of LoadFromFile and SaveToFile.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class TStringList {
public:
    int Count() const;
    const AnsiString& Strings(int index) const;
    void Put(int index, const AnsiString& s);

    int Add(AnsiString s);  // gives the new line's index
    void Insert(int index, const AnsiString& s);  // 0 <= index <= Count()
    void Delete(int index);
    void Clear();

    // Index of the first equal line, -1 when none; letter case counts only when CaseSensitive.
    int IndexOf(const AnsiString& s) const;

    // name=value lines: the name is the text before the first "=" ("" for a line without one).
    AnsiString Names(int index) const;
    int IndexOfName(const AnsiString& name) const;
    AnsiString Values(const AnsiString& name) const;  // "" when the name is missing
    // Changes the first line of the name or adds one; an empty value deletes the line.
    void SetValue(const AnsiString& name, const AnsiString& value);

    // Every line followed by CR LF. SetText splits at CR LF, LF or CR; a final line end adds no line.
    AnsiString Text() const;
    void SetText(const AnsiString& text);

    // Files on the machine's drives. Raise EFOpenError / EFCreateError with the system's reason.
    void LoadFromFile(const AnsiString& fileName);
    void SaveToFile(const AnsiString& fileName) const;

    bool CaseSensitive = false;

private:
    void CheckIndex(int index, int count) const;
    bool Same(const AnsiString& a, const AnsiString& b) const;

    std::vector<AnsiString> lines_;
};
