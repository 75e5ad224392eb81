// The one rule for a text that is used as a single name on the file server: an item's code as its
// folder name, a document's file name, an entry found in a listing.
#pragma once

#include "platform/cstring.h"

// Not empty or blank, not "." or ".." (spaces aside), no "/" or "\" and no control character (a
// name is sent in FTP commands, where a line break would end one). Whatever fails is never used
// as a path.
bool IsPlainServerName(const CString& strName);
