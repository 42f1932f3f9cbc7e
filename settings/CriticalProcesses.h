#pragma once
// The processes that Windows cannot run without. A clean-up that ends the
// users of a module never ends one of these (nor its own process).

// The image file name ("csrss.exe", "System", any case) is one of the
// system's critical processes.
bool IsCriticalProcess(const char* imageFileName);
