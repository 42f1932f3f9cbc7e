// INI files: TCustomIniFile is the common interface, TIniFile works through the profile API.
#pragma once

#include "vcl/Classes.h"

// A write to the INI file failed.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

class TCustomIniFile {
public:
    explicit TCustomIniFile(const AnsiString& fileName);
    virtual ~TCustomIniFile();

    const AnsiString& FileName() const;

    virtual AnsiString ReadString(const AnsiString& section, const AnsiString& ident,
                                  const AnsiString& defaultValue) = 0;
    virtual void WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) = 0;
    // The value as a number (StrToIntDef rules), else the default.
    virtual int ReadInteger(const AnsiString& section, const AnsiString& ident, int defaultValue);
    virtual void WriteInteger(const AnsiString& section, const AnsiString& ident, int value);

    // The lists are cleared first.
    virtual void ReadSection(const AnsiString& section, TStringList* keys) = 0;  // key names in file order
    virtual void ReadSections(TStringList* sections) = 0;                          // section names in file order
    virtual void ReadSectionValues(const AnsiString& section, TStringList* lines);  // key=value lines

    virtual void EraseSection(const AnsiString& section) = 0;
    virtual void DeleteKey(const AnsiString& section, const AnsiString& ident) = 0;

    // A section with at least one key.
    bool SectionExists(const AnsiString& section);
    // The key is listed in the section; names compare without letter case.
    virtual bool ValueExists(const AnsiString& section, const AnsiString& ident);

private:
    AnsiString fileName_;
};

// Reads and writes the file at once through the profile API; a bare file name lives in the
// Windows folder, as the profile API places it.
class TIniFile : public TCustomIniFile {
public:
    explicit TIniFile(const AnsiString& fileName);
    ~TIniFile() override;

    AnsiString ReadString(const AnsiString& section, const AnsiString& ident,
                          const AnsiString& defaultValue) override;
    void WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) override;
    void ReadSection(const AnsiString& section, TStringList* keys) override;
    void ReadSections(TStringList* sections) override;
    void EraseSection(const AnsiString& section) override;
    void DeleteKey(const AnsiString& section, const AnsiString& ident) override;
};
