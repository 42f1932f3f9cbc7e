#pragma once
// Whole files on the machine's drives, read and written through the file
// API. Failures raise the class library's stream errors with the system's
// reason.

#include <string>

std::string ReadWholeFile(const std::string& path);
// Creates or truncates the file.
void WriteWholeFile(const std::string& path, const std::string& bytes);
