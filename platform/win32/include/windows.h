// The Windows API as used by our programs.
#pragma once

#include <cstdarg>

#include "windef.h"
#include "winnt.h"
#include "winerror.h"
#include "winbase.h"
#include "winnls.h"
#include "winreg.h"
#include "winuser.h"
#include "winsvc.h"
#include "shellapi.h"
#include "winver.h"
#include "commdlg.h"
