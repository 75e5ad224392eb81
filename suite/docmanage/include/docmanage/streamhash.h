// The size and SHA-256 of bytes as they pass, so an upload is hashed in the one pass that sends it.
// The hash runs on a thread of its own over copies of the blocks, so it overlaps the sending
// instead of adding to it.
#pragma once

#include "platform/cstring.h"

#include <memory>

class CStreamHash
{
public:
    CStreamHash();
    ~CStreamHash();
    void Add(const char* pData, size_t nLength);
    long long Size() const { return m_nSize; }
    // Lower-case hex; ends the hash.
    CString Hex();

private:
    struct CState;
    std::unique_ptr<CState> m_pState;
    long long m_nSize = 0;
};
