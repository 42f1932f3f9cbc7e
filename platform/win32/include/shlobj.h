// Shell objects; the special-folder calls are in shfolder.h.
#pragma once

#include "shfolder.h"
