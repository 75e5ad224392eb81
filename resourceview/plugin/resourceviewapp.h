// The module's application object and its module state.
#pragma once

#include "platform/module.h"
#include "platform/winapp.h"

class CResourceViewApp : public CWinApp
{
public:
    CResourceViewApp();

    DECLARE_MESSAGE_MAP()
};
