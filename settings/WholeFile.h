#pragma once
// Whole files on the machine's drives, read and written through the file
// API. Failures raise the class library's stream errors with the system's
// reason.

#include <string>

std::string ReadWholeFile(const std::string& path);
// Creates or truncates the file.
void WriteWholeFile(const std::string& path, const std::string& bytes);
// Writes the file in one step: the bytes go to "<path>.new", which then takes
// the file's place, written through to the disk. On failure the file stays
// as it was and the new file is removed.
void ReplaceWholeFile(const std::string& path, const std::string& bytes);
