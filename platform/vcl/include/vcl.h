// Everything of the class-library stand-ins in one include.
#pragma once

#include "vcl/SysUtils.h"
