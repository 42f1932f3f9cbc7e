// Kernel-mode driver interface for drivers that are not only WDM drivers.
#pragma once

#include <wdm.h>
