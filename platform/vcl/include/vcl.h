// Everything of the class-library stand-ins in one include.
#pragma once

#include "vcl/SysUtils.h"
#include "vcl/Classes.h"
#include "vcl/IniFiles.h"
#include "vcl/Registry.h"
#include "vcl/System.h"
#include "vcl/Forms.h"
#include "vcl/Dialogs.h"
#include "vcl/Thread.h"
