// Open file objects on a device stack, as the I/O manager creates them for a requester.
#pragma once

#include "internal.h"

#include <memory>

namespace ksim {

// Opens `fileName` (relative to `related` when given) on the device stack of `device` for `caller`.
NTSTATUS OpenFile(PDEVICE_OBJECT device, const std::u16string& fileName, PFILE_OBJECT related,
                  std::shared_ptr<int> openCount, const Caller& caller, std::unique_ptr<FileHandle>& handle);

}  // namespace ksim
