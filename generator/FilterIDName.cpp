#include "FilterIDName.h"

CFilterIDName::CFilterIDName(const GUID& clsid, const AnsiString& name) : clsid_(clsid), name_(name) {}

CFilterIDName::~CFilterIDName() = default;

void CFilterIDName::CopyFrom(const ICFilterIDName* other)
{
    clsid_ = other->GetGuid();
    name_ = other->GetName();
}

GUID CFilterIDName::GetGuid() const
{
    return clsid_;
}

const char* CFilterIDName::GetName() const
{
    return name_.c_str();
}

void CFilterIDName::SetName(const char* name)
{
    name_ = name != nullptr ? name : "";
}

void FilterIDNameDeleter::operator()(ICFilterIDName* filter) const
{
    delete dynamic_cast<CFilterIDName*>(filter);
}
