#include "IInstallForm.h"

IInstallForm* ActiveInstallForm = nullptr;
