// Rights management of a view: who holds the maintenance right on it, until when.
#pragma once

#include "platform/cstring.h"

class CQVResourceManage
{
public:
    // Shows the dialog of the view's maintenance rights. Only a user with the view management
    // right, or the administrator's login, may grant, change end dates or revoke; anybody else
    // sees the list only.
    void ManagerRight(const CString& strViewName);
};
