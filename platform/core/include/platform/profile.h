// Settings files: sections of key=value lines, GBK text, names ignoring letter case.
#pragma once

#include "platform/cstring.h"
#include "platform/types.h"

// Copies the value of key in section (or defaultText when the file, section or key is missing)
// into buffer, at most bufferSize - 1 bytes and never half a character, always terminated.
// Answers the number of bytes copied.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultText, char* buffer,
                              DWORD bufferSize, const char* fileName);

// Sets key in section to value, creating both as needed; every other byte of the file stays as
// it was. The file is replaced as a whole or not at all. Answers FALSE when it could not be
// written or the change cannot be made without touching other bytes (GetProfileWriteError says why).
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName);

// Why the last WritePrivateProfileString of this thread answered FALSE (English; empty after success).
CString GetProfileWriteError();

// GetPrivateProfileString into a CString, with the same buffer size limit.
CString ReadProfileText(const char* section, const char* key, const char* defaultText, const char* fileName,
                        DWORD bufferSize = 256);
