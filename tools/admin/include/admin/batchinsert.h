// Many rows per INSERT statement: a round trip per row would dominate on a network server.
#pragma once

#include "platform/ado.h"

#include <functional>
#include <vector>

class CBatchInsert
{
public:
    // strSingleRow is an "INSERT ... VALUES (?, ...)" of one row; nextRow fills the values of the
    // next row and returns false when there is none. Throws _com_error.
    static void Run(const _ConnectionPtr& pConnection, const CString& strSingleRow,
                    const std::function<bool(std::vector<CString>&)>& nextRow);
};
