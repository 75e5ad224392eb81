// Demo content of a new installation: views with Chinese names (the default "设计视图" among them),
// a few hundred items on several levels, parts, documents with their files, and the rights of one user.
#pragma once

#include "platform/ado.h"
#include "platform/cstring.h"

class CDemoSeeder
{
public:
    // Fills the database for the user strLogin; item numbers start with strDate ("YYYYMMDD"). The
    // documents' files go to the installation's file server (CQVSaveFileToFTP).
    // The number of view items made. Throws _com_error (nothing is kept then).
    static int Seed(const _ConnectionPtr& pConnection, const CString& strLogin, const CString& strDate);
};
