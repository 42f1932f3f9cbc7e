#include "EntryPoints.h"

BoundEntryPoints BoundApi;

bool BindEntryPoints(HMODULE module, std::span<const EntryPoint> table)
{
    for (const EntryPoint& entry : table) {
        const FARPROC address = GetProcAddress(module, entry.name);
        entry.store(address);
        if (address == nullptr && !entry.optional)
            return false;
    }
    return true;
}

void ClearEntryPoints(std::span<const EntryPoint> table)
{
    for (const EntryPoint& entry : table)
        entry.store(nullptr);
}
