// The object page's own resources: its dialog template 11000 and the ids of its controls.
#pragma once

#include "platform/dlgtemplate.h"

class CModuleState;

enum : UINT
{
    IDD_OBJECT_PAGE = 11000, // may share its number with the view's template: each module has its own
    IDC_PAGE_TITLE = 1101,
    IDC_PAGE_ATTRIBUTES = 1102,
    IDC_PAGE_DOCUMENTS_LABEL = 1103,
    IDC_PAGE_DOCUMENTS = 1104,
    IDC_PAGE_STATUS = 1105,
};

// The object page module, holding the resources above; entry points take its guard.
CModuleState& ObjectPageModule();
const CDialogTemplate& ObjectPageTemplate();
