/*
 * Supplies the object page's dialog layout and the module state that carries it. Both are
 * function-local statics, so a caller running during static initialisation still gets a finished
 * object, and the first ObjectPageModule call registers the layout before it returns.
 */
#include "objectpage/objectpageresources.h"

#include "platform/module.h"

namespace
{
constexpr DWORD kList = WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
} // namespace

// Built on first use: the module registers it while the library loads, before other statics.
const CDialogTemplate& ObjectPageTemplate()
{
    // The height of 336 just holds the rows: the first list covers 16 to 166, the second 184 to
    // 320, and the status line ends at 334.
    static const CDialogTemplate s_template{
        IDD_OBJECT_PAGE,
        "",
        WS_CHILD,
        328,
        336,
        "MS Sans Serif",
        8,
        {
            {WC_STATIC, IDC_PAGE_TITLE, "", WS_VISIBLE | SS_LEFT, 0, 4, 4, 320, 10},
            {WC_LISTVIEW, IDC_PAGE_ATTRIBUTES, "List1", kList, 0, 4, 16, 320, 150},
            {WC_STATIC, IDC_PAGE_DOCUMENTS_LABEL, "附加文档:", WS_VISIBLE | SS_LEFT, 0, 4, 172, 320, 10},
            {WC_LISTVIEW, IDC_PAGE_DOCUMENTS, "List2", kList, 0, 4, 184, 320, 136},
            {WC_STATIC, IDC_PAGE_STATUS, "", WS_VISIBLE | SS_LEFT, 0, 4, 324, 320, 10},
        }};
    return s_template;
}

CModuleState& ObjectPageModule()
{
    static CModuleState s_module("DAZevUrirOdoz");
    static const bool s_bRegistered = []
    {
        s_module.AddDialogTemplate(ObjectPageTemplate());
        return true;
    }();
    (void)s_bRegistered;
    return s_module;
}
