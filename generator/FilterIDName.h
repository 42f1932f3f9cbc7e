#pragma once
// One DirectShow filter, named by its CLSID and display name.

#include <guiddef.h>

#include <vcl/SysUtils.h>

class ICFilterIDName {
public:
    virtual GUID GetGuid() const = 0;
    virtual const char* GetName() const = 0;
    virtual void SetName(const char* name) = 0;

protected:
    // Owners delete a filter through its concrete class.
    ~ICFilterIDName() = default;
};

class CFilterIDName : public ICFilterIDName {
public:
    CFilterIDName(const GUID& clsid, const AnsiString& name);
    void CopyFrom(const ICFilterIDName* other);

    GUID GetGuid() const override;
    const char* GetName() const override;
    void SetName(const char* name) override;
    virtual ~CFilterIDName();

private:
    GUID clsid_;
    AnsiString name_;
};

// Deletes a filter that is a CFilterIDName; a filter of another class is left alone.
struct FilterIDNameDeleter {
    void operator()(ICFilterIDName* filter) const;
};
