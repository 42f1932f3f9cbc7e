// The NTSTATUS values the simulated kernel and the driver give, with their message texts.
#include "windows_errors/error_text.h"

namespace windows_errors {

namespace {

const ErrorInfo kNtStatuses[] = {
    {0x00000000, "STATUS_SUCCESS", "The operation completed successfully."},
    {0x00000102, "STATUS_TIMEOUT", "The wait timed out."},
    {0x00000103, "STATUS_PENDING", "The operation that was requested is pending completion."},
    {0x00000104, "STATUS_REPARSE", "A reparse should be performed by the Object Manager."},
    {0x00000105, "STATUS_MORE_ENTRIES", "More information is available to successive calls."},
    {0x80000005, "STATUS_BUFFER_OVERFLOW", "The data was too large to fit into the specified buffer."},
    {0x80000011, "STATUS_DEVICE_BUSY", "The device is currently busy."},
    {0x8000001A, "STATUS_NO_MORE_ENTRIES", "No more entries are available from an enumeration operation."},
    {0xC0000001, "STATUS_UNSUCCESSFUL", "The requested operation was unsuccessful."},
    {0xC0000002, "STATUS_NOT_IMPLEMENTED", "The requested operation is not implemented."},
    {0xC0000008, "STATUS_INVALID_HANDLE", "An invalid HANDLE was specified."},
    {0xC000000D, "STATUS_INVALID_PARAMETER", "An invalid parameter was passed to a service or function."},
    {0xC000000E, "STATUS_NO_SUCH_DEVICE", "A device that does not exist was specified."},
    {0xC0000010, "STATUS_INVALID_DEVICE_REQUEST", "The specified request is not a valid operation for the target "
                                                  "device."},
    {0xC0000016, "STATUS_MORE_PROCESSING_REQUIRED", "The specified IRP cannot be disposed of because the I/O "
                                                    "operation is not complete."},
    {0xC0000017, "STATUS_NO_MEMORY", "Not enough virtual memory or paging file quota is available to complete the "
                                     "specified operation."},
    {0xC0000022, "STATUS_ACCESS_DENIED", "A process has requested access to an object but has not been granted "
                                         "those access rights."},
    {0xC0000023, "STATUS_BUFFER_TOO_SMALL", "The buffer is too small to contain the entry."},
    {0xC0000033, "STATUS_OBJECT_NAME_INVALID", "The object name is invalid."},
    {0xC0000034, "STATUS_OBJECT_NAME_NOT_FOUND", "The object name is not found."},
    {0xC0000035, "STATUS_OBJECT_NAME_COLLISION", "The object name already exists."},
    {0xC0000046, "STATUS_MUTANT_NOT_OWNED", "An attempt to release a mutant object was made by a thread that was "
                                            "not the owner of the mutant object."},
    {0xC0000061, "STATUS_PRIVILEGE_NOT_HELD", "A required privilege is not held by the client."},
    {0xC000009A, "STATUS_INSUFFICIENT_RESOURCES", "Insufficient system resources exist to complete the API."},
    {0xC000009D, "STATUS_DEVICE_NOT_CONNECTED", "The device is not connected."},
    {0xC00000B5, "STATUS_IO_TIMEOUT", "The specified I/O operation was not completed before the time-out period "
                                      "expired."},
    {0xC00000BB, "STATUS_NOT_SUPPORTED", "The request is not supported."},
    {0xC0000120, "STATUS_CANCELLED", "The I/O request was canceled."},
    {0xC0000184, "STATUS_INVALID_DEVICE_STATE", "The device is not in a valid state to perform this request."},
    {0xC0000206, "STATUS_INVALID_BUFFER_SIZE", "The size of the buffer is invalid for the specified operation."},
    {0xC0000225, "STATUS_NOT_FOUND", "The object was not found."},
    {0xC0000272, "STATUS_NO_MATCH", "There was no match for the specified key in the index."},
    {0xC00002B6, "STATUS_DEVICE_REMOVED", "The device has been removed."},
    {0xC00002D3, "STATUS_POWER_STATE_INVALID", "The current power state does not allow this request."},
};

}  // namespace

const ErrorInfo* find_ntstatus(uint32_t status) {
  for (const ErrorInfo& error : kNtStatuses)
    if (error.code == status) return &error;
  return nullptr;
}

}  // namespace windows_errors
