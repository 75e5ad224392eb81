#include "resourceviewres.h"

#include "resource.h"

#include "platform/module.h"

// Bytes of tree_images.bmp, generated at build time from the committed file.
extern const unsigned char g_treeImagesBmp[];
// The array is declared without a bound, so sizeof cannot give its length here; the size has to
// come with the bytes.
extern const unsigned long g_treeImagesBmpSize;

namespace
{
constexpr DWORD kPopupDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
// Includes WS_VISIBLE: a control that must start hidden spells out WS_CHILD alone, as the main
// view's page placeholder does.
constexpr DWORD kChild = WS_VISIBLE | WS_CHILD;
} // namespace

const CDialogTemplate& MainViewTemplate()
{
    // Positions and sizes are dialog units, not pixels, given as x, y, width and height after the
    // extended style. The tree spans 3 to 121, where the splitter bar begins. The combo box's
    // height of 163 includes its dropped-down list, so the tree can still start at 19.
    static const CDialogTemplate t{
        IDD_RESOURCE_MAIN_VIEW,
        "",
        WS_CHILD | DS_SETFONT,
        454,
        338,
        "MS Sans Serif",
        8,
        {
            {WC_STATIC, IDC_PAGE_PLACEHOLDER, "", WS_CHILD | SS_BLACKFRAME, 0, 124, 0, 328, 336},
            {WC_STATIC, IDC_SPLITTER_BAR, "", kChild | SS_ETCHEDFRAME, 0, 121, 0, 4, 337},
            {WC_TREEVIEW, IDC_VIEW_TREE, "Tree1",
             kChild | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                 TVS_SHOWSELALWAYS,
             0, 3, 19, 118, 317},
            {WC_COMBOBOX, IDC_VIEW_COMBO, "", kChild | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 3, 3,
             118, 163},
        }};
    return t;
}

const CDialogTemplate& DataDeleteTemplate()
{
    // Without LVS_SINGLESEL several rows can be selected. SS_CENTERIMAGE keeps the warning on one
    // line, so a longer text is cut off, not wrapped.
    static const CDialogTemplate t{
        IDD_DATA_DELETE,
        "数据删除确认",
        kPopupDialog,
        401,
        267,
        "MS Sans Serif",
        8,
        {
            {WC_BUTTON, IDOK, "确定", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 347, 4, 50, 14},
            {WC_BUTTON, IDCANCEL, "退出", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 347, 24, 50, 14},
            {WC_LISTVIEW, IDC_DELETE_LIST, "List1",
             kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 4, 4, 338, 236},
            {WC_STATIC, IDC_DELETE_WARNING, "", kChild | SS_CENTER | SS_CENTERIMAGE | SS_SUNKEN,
             WS_EX_CLIENTEDGE, 4, 247, 393, 16},
            {WC_STATIC, IDC_STATIC, "涉及文档数目", kChild | SS_CENTER, 0, 346, 147, 50, 8},
            {WC_EDIT, IDC_DELETE_DOC_COUNT, "",
             kChild | WS_TABSTOP | ES_READONLY | ES_CENTER | ES_AUTOHSCROLL, WS_EX_STATICEDGE, 347, 161, 50,
             14},
        }};
    return t;
}

const CDialogTemplate& ViewItemTemplate()
{
    // The order of the controls matters: WS_GROUP on the first radio button opens a group and
    // WS_GROUP on the remark field ends it, so the two radio buttons exclude each other.
    // ES_WANTRETURN lets Enter start a new line in the remark instead of pressing the default
    // button.
    static const CDialogTemplate t{
        IDD_VIEW_ITEM,
        "新建视图项",
        kPopupDialog,
        299,
        204,
        "MS Sans Serif",
        8,
        {
            {WC_EDIT, IDC_ITEM_NAME, "", kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 66, 12, 133,
             14},
            {WC_BUTTON, IDC_ITEM_SELECT_PART, "...", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 203, 11, 21, 16},
            {WC_BUTTON, IDC_ITEM_BY_HAND, "手工创建", kChild | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 0,
             237, 77, 45, 10},
            {WC_BUTTON, IDC_ITEM_FROM_PART, "关联零部件", kChild | BS_AUTORADIOBUTTON, 0, 237, 98, 53, 10},
            {WC_EDIT, IDC_ITEM_REMARK, "",
             kChild | WS_GROUP | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, 0,
             65, 43, 154, 25},
            {WC_BUTTON, IDOK, "确定", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 239, 7, 50, 14},
            {WC_BUTTON, IDCANCEL, "取消", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 239, 35, 50, 14},
            {WC_BUTTON, IDC_ITEM_WAY_GROUP, "创建方式", kChild | BS_GROUPBOX, 0, 231, 59, 61, 58},
            {WC_STATIC, IDC_STATIC, "视图名称:", kChild | SS_LEFT, 0, 19, 15, 41, 8},
            {WC_STATIC, IDC_STATIC, "备注信息:", kChild | SS_LEFT, 0, 18, 46, 41, 8},
            {WC_BUTTON, IDC_ITEM_NAME_FRAME, "", kChild | BS_GROUPBOX, 0, 6, 3, 224, 29},
            {WC_BUTTON, IDC_ITEM_REMARK_FRAME, "", kChild | BS_GROUPBOX, 0, 6, 34, 224, 41},
            {WC_EDIT, IDC_ITEM_POSITION, "", kChild | WS_BORDER | ES_MULTILINE | ES_READONLY, 0, 231, 138, 61,
             59},
            {WC_STATIC, IDC_STATIC, "视图项位置:", kChild | SS_LEFT, 0, 234, 124, 48, 8},
            {WC_LISTVIEW, IDC_ITEM_EXT_LIST, "List1",
             kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                 LVS_EDITLABELS,
             0, 6, 92, 223, 106},
            {WC_STATIC, IDC_STATIC, "文档扩展信息:", kChild | SS_LEFT, 0, 18, 81, 54, 8},
        }};
    return t;
}

const CDialogTemplate& RecycleBinTemplate()
{
    static const CDialogTemplate t{
        IDD_RECYCLE_BIN,
        "回收站",
        kPopupDialog,
        420,
        250,
        "MS Sans Serif",
        8,
        {
            {WC_LISTVIEW, IDC_BIN_LIST, "List1",
             kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 4, 4, 354,
             226},
            {WC_BUTTON, IDC_BIN_RESTORE, "恢复(&R)", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 364, 4, 50,
             14},
            {WC_BUTTON, IDC_BIN_PURGE, "清除(&P)", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 364, 24, 50, 14},
            {WC_BUTTON, IDCANCEL, "关闭", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 364, 216, 50, 14},
            {WC_STATIC, IDC_BIN_NOTE, "", kChild | SS_LEFT, 0, 4, 236, 354, 10},
        }};
    return t;
}

void RegisterResourceViewResources(CModuleState& module)
{
    module.AddDialogTemplate(RecycleBinTemplate());
    module.AddDialogTemplate(MainViewTemplate());
    module.AddDialogTemplate(DataDeleteTemplate());
    module.AddDialogTemplate(ViewItemTemplate());
    module.AddBitmapData(IDB_TREE_IMAGES, g_treeImagesBmp, g_treeImagesBmpSize);
    module.AddString(IDS_APP_TITLE, "ZUZIR－产品数据管理系统");
}
