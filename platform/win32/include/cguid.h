// The common GUIDs, GUID_NULL among them.
#pragma once

#include <guiddef.h>
