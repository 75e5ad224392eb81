// The module's templates, bitmap and strings.
#pragma once

#include "platform/dlgtemplate.h"

class CModuleState;

const CDialogTemplate& MainViewTemplate();
const CDialogTemplate& DataDeleteTemplate();
const CDialogTemplate& ViewItemTemplate();
const CDialogTemplate& RecycleBinTemplate();

// Registers every resource of the module with its module state.
void RegisterResourceViewResources(CModuleState& module);

// This module's state (defined with the application object); every entry point and every window
// procedure of the module switches to it (AFX_MANAGE_STATE).
CModuleState& ResourceViewModule();
