#include "DecoderRegistryKeys.h"

#include <windows.h>

#include <vcl/Registry.h>

std::vector<AnsiString> ListSubkeyNames(const AnsiString& keyPath)
{
    std::vector<AnsiString> names;
    TRegistry registry;
    if (!registry.OpenKey(keyPath, true)) {
        return names;
    }
    TStringList list;
    registry.GetKeyNames(&list);
    for (int i = 0; i < list.Count(); ++i) {
        names.push_back(list.Strings(i));
    }
    return names;
}

std::vector<std::pair<AnsiString, AnsiString>> ListTextValues(const AnsiString& keyPath)
{
    std::vector<std::pair<AnsiString, AnsiString>> values;
    TRegistry registry;
    if (!registry.OpenKey(keyPath, true)) {
        return values;
    }
    TStringList names;
    registry.GetValueNames(&names);
    for (int i = 0; i < names.Count(); ++i) {
        const AnsiString& name = names.Strings(i);
        const TRegDataType type = registry.GetDataType(name);
        const bool isText = type == rdString || type == rdExpandString;
        values.emplace_back(name, isText ? registry.ReadString(name) : AnsiString());
    }
    return values;
}
