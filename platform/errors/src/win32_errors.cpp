// The Win32 error codes the platform gives, SetupAPI's among them, with their message texts.
#include "windows_errors/error_text.h"

namespace windows_errors {

namespace {

constexpr uint32_t kSetup = 0xE0000000;  // customer code with the error severity

const ErrorInfo kWin32Errors[] = {
    {0, "ERROR_SUCCESS", "The operation completed successfully."},
    {1, "ERROR_INVALID_FUNCTION", "Incorrect function."},
    {2, "ERROR_FILE_NOT_FOUND", "The system cannot find the file specified."},
    {3, "ERROR_PATH_NOT_FOUND", "The system cannot find the path specified."},
    {5, "ERROR_ACCESS_DENIED", "Access is denied."},
    {6, "ERROR_INVALID_HANDLE", "The handle is invalid."},
    {8, "ERROR_NOT_ENOUGH_MEMORY", "Not enough storage is available to process this command."},
    {11, "ERROR_BAD_FORMAT", "An attempt was made to load a program with an incorrect format."},
    {13, "ERROR_INVALID_DATA", "The data is invalid."},
    {14, "ERROR_OUTOFMEMORY", "Not enough storage is available to complete this operation."},
    {18, "ERROR_NO_MORE_FILES", "There are no more files."},
    {24, "ERROR_BAD_LENGTH", "The program issued a command but the command length is incorrect."},
    {32, "ERROR_SHARING_VIOLATION", "The process cannot access the file because it is being used by another process."},
    {38, "ERROR_HANDLE_EOF", "Reached the end of the file."},
    {50, "ERROR_NOT_SUPPORTED", "The request is not supported."},
    {80, "ERROR_FILE_EXISTS", "The file exists."},
    {87, "ERROR_INVALID_PARAMETER", "The parameter is incorrect."},
    {120, "ERROR_CALL_NOT_IMPLEMENTED", "This function is not supported on this system."},
    {122, "ERROR_INSUFFICIENT_BUFFER", "The data area passed to a system call is too small."},
    {123, "ERROR_INVALID_NAME", "The filename, directory name, or volume label syntax is incorrect."},
    {124, "ERROR_INVALID_LEVEL", "The system call level is not correct."},
    {126, "ERROR_MOD_NOT_FOUND", "The specified module could not be found."},
    {127, "ERROR_PROC_NOT_FOUND", "The specified procedure could not be found."},
    {131, "ERROR_NEGATIVE_SEEK", "An attempt was made to move the file pointer before the beginning of the file."},
    {145, "ERROR_DIR_NOT_EMPTY", "The directory is not empty."},
    {161, "ERROR_BAD_PATHNAME", "The specified path is invalid."},
    {183, "ERROR_ALREADY_EXISTS", "Cannot create a file when that file already exists."},
    {193, "ERROR_BAD_EXE_FORMAT", "%1 is not a valid Win32 application."},
    {206, "ERROR_FILENAME_EXCED_RANGE", "The filename or extension is too long."},
    {234, "ERROR_MORE_DATA", "More data is available."},
    {258, "WAIT_TIMEOUT", "The wait operation timed out."},
    {259, "ERROR_NO_MORE_ITEMS", "No more data is available."},
    {267, "ERROR_DIRECTORY", "The directory name is invalid."},
    {299, "ERROR_PARTIAL_COPY", "Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
    {317, "ERROR_MR_MID_NOT_FOUND",
     "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {740, "ERROR_ELEVATION_REQUIRED", "The requested operation requires elevation."},
    {998, "ERROR_NOACCESS", "Invalid access to memory location."},
    {1004, "ERROR_INVALID_FLAGS", "Invalid flags."},
    {1008, "ERROR_NO_TOKEN", "An attempt was made to reference a token that does not exist."},
    {1010, "ERROR_BADKEY", "The configuration registry key is invalid."},
    {1011, "ERROR_CANTOPEN", "The configuration registry key could not be opened."},
    {1012, "ERROR_CANTREAD", "The configuration registry key could not be read."},
    {1013, "ERROR_CANTWRITE", "The configuration registry key could not be written."},
    {1018, "ERROR_KEY_DELETED", "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1051, "ERROR_DEPENDENT_SERVICES_RUNNING",
     "A stop control has been sent to a service that other running services are dependent on."},
    {1052, "ERROR_INVALID_SERVICE_CONTROL", "The requested control is not valid for this service."},
    {1053, "ERROR_SERVICE_REQUEST_TIMEOUT",
     "The service did not respond to the start or control request in a timely fashion."},
    {1056, "ERROR_SERVICE_ALREADY_RUNNING", "An instance of the service is already running."},
    {1057, "ERROR_INVALID_SERVICE_ACCOUNT",
     "The account name is invalid or does not exist, or the password is invalid for the account name specified."},
    {1058, "ERROR_SERVICE_DISABLED",
     "The service cannot be started, either because it is disabled or because it has no enabled devices associated "
     "with it."},
    {1059, "ERROR_CIRCULAR_DEPENDENCY", "Circular service dependency was specified."},
    {1060, "ERROR_SERVICE_DOES_NOT_EXIST", "The specified service does not exist as an installed service."},
    {1061, "ERROR_SERVICE_CANNOT_ACCEPT_CTRL", "The service cannot accept control messages at this time."},
    {1062, "ERROR_SERVICE_NOT_ACTIVE", "The service has not been started."},
    {1065, "ERROR_DATABASE_DOES_NOT_EXIST", "The database specified does not exist."},
    {1068, "ERROR_SERVICE_DEPENDENCY_FAIL", "The dependency service or group failed to start."},
    {1072, "ERROR_SERVICE_MARKED_FOR_DELETE", "The specified service has been marked for deletion."},
    {1073, "ERROR_SERVICE_EXISTS", "The specified service already exists."},
    {1113, "ERROR_NO_UNICODE_TRANSLATION",
     "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1114, "ERROR_DLL_INIT_FAILED", "A dynamic link library (DLL) initialization routine failed."},
    {1155, "ERROR_NO_ASSOCIATION", "No application is associated with the specified file for this operation."},
    {1213, "ERROR_INVALID_SERVICENAME", "The format of the specified service name is invalid."},
    {1223, "ERROR_CANCELLED", "The operation was canceled by the user."},
    {1300, "ERROR_NOT_ALL_ASSIGNED", "Not all privileges or groups referenced are assigned to the caller."},
    {1305, "ERROR_UNKNOWN_REVISION", "The revision level is unknown."},
    {1306, "ERROR_REVISION_MISMATCH", "Indicates two revision levels are incompatible."},
    {1307, "ERROR_INVALID_OWNER", "This security ID may not be assigned as the owner of this object."},
    {1313, "ERROR_NO_SUCH_PRIVILEGE", "A specified privilege does not exist."},
    {1314, "ERROR_PRIVILEGE_NOT_HELD", "A required privilege is not held by the client."},
    {1326, "ERROR_LOGON_FAILURE", "The user name or password is incorrect."},
    {1327, "ERROR_ACCOUNT_RESTRICTION", "Account restrictions are preventing this user from signing in."},
    {1332, "ERROR_NONE_MAPPED", "No mapping between account names and security IDs was done."},
    {1336, "ERROR_INVALID_ACL", "The access control list (ACL) structure is invalid."},
    {1337, "ERROR_INVALID_SID", "The security ID structure is invalid."},
    {1338, "ERROR_INVALID_SECURITY_DESCR", "The security descriptor structure is invalid."},
    {1344, "ERROR_ALLOTTED_SPACE_EXCEEDED", "No more memory is available for security information updates."},
    {1346, "ERROR_BAD_IMPERSONATION_LEVEL",
     "Either a required impersonation level was not provided, or the provided impersonation level is invalid."},
    {1391, "ERROR_NO_INHERITANCE", "Indicates an ACL contains no inheritable components."},
    {1400, "ERROR_INVALID_WINDOW_HANDLE", "Invalid window handle."},
    {1407, "ERROR_CANNOT_FIND_WND_CLASS", "Cannot find window class."},
    {1410, "ERROR_CLASS_ALREADY_EXISTS", "Class already exists."},
    {1413, "ERROR_INVALID_INDEX", "Invalid index."},
    {1444, "ERROR_INVALID_THREAD_ID", "Invalid thread identifier."},
    {1460, "ERROR_TIMEOUT", "This operation returned because the timeout period expired."},
    {1722, "RPC_S_SERVER_UNAVAILABLE", "The RPC server is unavailable."},
    {1784, "ERROR_INVALID_USER_BUFFER", "The supplied user buffer is not valid for the requested operation."},
    {1812, "ERROR_RESOURCE_DATA_NOT_FOUND", "The specified image file did not contain a resource section."},
    {1813, "ERROR_RESOURCE_TYPE_NOT_FOUND", "The specified resource type cannot be found in the image file."},
    {1814, "ERROR_RESOURCE_NAME_NOT_FOUND", "The specified resource name cannot be found in the image file."},
    {kSetup | 0x000, "ERROR_EXPECTED_SECTION_NAME", "A section name was expected in the INF file."},
    {kSetup | 0x001, "ERROR_BAD_SECTION_NAME_LINE", "An INF line that names a section is not valid."},
    {kSetup | 0x002, "ERROR_SECTION_NAME_TOO_LONG", "A section name in the INF file is too long."},
    {kSetup | 0x003, "ERROR_GENERAL_SYNTAX", "The syntax of the INF file is invalid."},
    {kSetup | 0x100, "ERROR_WRONG_INF_STYLE", "The style of the INF file is different than what was requested."},
    {kSetup | 0x101, "ERROR_SECTION_NOT_FOUND", "The required section was not found in the INF."},
    {kSetup | 0x102, "ERROR_LINE_NOT_FOUND", "The required line was not found in the INF."},
    {kSetup | 0x200, "ERROR_NO_ASSOCIATED_CLASS",
     "The INF or the device information set or element does not have an associated install class."},
    {kSetup | 0x201, "ERROR_CLASS_MISMATCH",
     "The INF or the device information set or element does not match the specified install class."},
    {kSetup | 0x202, "ERROR_DUPLICATE_FOUND", "An existing device was found that is a duplicate of the device being "
                                              "manually installed."},
    {kSetup | 0x203, "ERROR_NO_DRIVER_SELECTED", "There is no driver selected for the device information set or "
                                                 "element."},
    {kSetup | 0x204, "ERROR_KEY_DOES_NOT_EXIST", "The requested device registry key does not exist."},
    {kSetup | 0x205, "ERROR_INVALID_DEVINST_NAME", "The device instance name is invalid."},
    {kSetup | 0x206, "ERROR_INVALID_CLASS", "The install class is not present or is invalid."},
    {kSetup | 0x207, "ERROR_DEVINST_ALREADY_EXISTS", "The device instance cannot be created because it already "
                                                     "exists."},
    {kSetup | 0x208, "ERROR_DEVINFO_NOT_REGISTERED", "The operation cannot be performed on a device information "
                                                     "element that has not been registered."},
    {kSetup | 0x209, "ERROR_INVALID_REG_PROPERTY", "The device property code is invalid."},
    {kSetup | 0x20A, "ERROR_NO_INF", "The INF from which a driver list is to be built does not exist."},
    {kSetup | 0x20B, "ERROR_NO_SUCH_DEVINST", "The device instance does not exist in the hardware tree."},
    {kSetup | 0x20E, "ERROR_DI_DO_DEFAULT", "The class installer has indicated that the default action should be "
                                            "performed for this installation request."},
    {kSetup | 0x211, "ERROR_NO_DEVICE_SELECTED", "There is no device information element currently selected for "
                                                 "this device information set."},
    {kSetup | 0x214, "ERROR_DI_BAD_PATH", "An invalid driver path was specified."},
    {kSetup | 0x219, "ERROR_NO_ASSOCIATED_SERVICE", "The installation failed because a function driver was not "
                                                    "specified for this device instance."},
    {kSetup | 0x21E, "ERROR_NO_SUCH_INTERFACE_CLASS", "The interface class does not exist or is invalid."},
    {kSetup | 0x225, "ERROR_NO_SUCH_DEVICE_INTERFACE", "The device interface does not exist."},
    {kSetup | 0x226, "ERROR_DI_POSTPROCESSING_REQUIRED", "The class installer or co-installer asked to be called "
                                                         "again when the installation is done."},
    {kSetup | 0x227, "ERROR_INVALID_COINSTALLER", "The co-installer registered for this device is invalid."},
    {kSetup | 0x228, "ERROR_NO_COMPAT_DRIVERS", "There are no compatible drivers for this device."},
    {kSetup | 0x22B, "ERROR_DI_DONT_INSTALL", "The installation of this device is forbidden by the class "
                                              "installer."},
    {kSetup | 0x231, "ERROR_NOT_DISABLEABLE", "The device cannot be disabled."},
    {kSetup | 0x232, "ERROR_CANT_REMOVE_DEVINST", "The device cannot be dynamically removed."},
    {kSetup | 0x235, "ERROR_IN_WOW64", "The operation cannot be performed by a 32-bit process on a 64-bit "
                                       "version of Windows."},
    {kSetup | 0x23C, "ERROR_NOT_AN_INSTALLED_OEM_INF", "The INF is not an installed third-party INF."},
    {kSetup | 0x23D, "ERROR_INF_IN_USE_BY_DEVICES", "The INF is in use by one or more devices."},
};

}  // namespace

const ErrorInfo* find_win32(uint32_t code) {
  for (const ErrorInfo& error : kWin32Errors)
    if (error.code == code) return &error;
  return nullptr;
}

}  // namespace windows_errors
