// Numbers of the module's resources and controls.
#pragma once

// Main view (template 11000).
#define IDD_RESOURCE_MAIN_VIEW 11000
#define IDC_VIEW_COMBO 1000
#define IDC_VIEW_TREE 11000
#define IDC_PAGE_PLACEHOLDER 11001
#define IDC_SPLITTER_BAR 11002

// Delete confirmation (template 305).
#define IDD_DATA_DELETE 305
#define IDC_DELETE_LIST 1053
#define IDC_DELETE_WARNING 1252
#define IDC_DELETE_DOC_COUNT 1532

// View item editor (template 307).
#define IDD_VIEW_ITEM 307
#define IDC_ITEM_POSITION 1045
#define IDC_ITEM_NAME 1046
#define IDC_ITEM_REMARK 1049
#define IDC_ITEM_SELECT_PART 1050
#define IDC_ITEM_WAY_GROUP 1136
#define IDC_ITEM_NAME_FRAME 1137
#define IDC_ITEM_REMARK_FRAME 1138
#define IDC_ITEM_BY_HAND 1198
#define IDC_ITEM_FROM_PART 1199
#define IDC_ITEM_EXT_LIST 1246

// The recycle bin (template 310).
#define IDD_RECYCLE_BIN 310
#define IDC_BIN_LIST 1601
#define IDC_BIN_RESTORE 1602
#define IDC_BIN_PURGE 1603
#define IDC_BIN_NOTE 1604

// Images of the tree items: 20 images 16 x 18, magenta is transparent.
#define IDB_TREE_IMAGES 349
#define TREE_IMAGE_WIDTH 16
#define TREE_IMAGE_MASK RGB(255, 0, 255)
#define TREE_IMAGE_ROOT 0
#define TREE_IMAGE_TOP_LEVEL 2
#define TREE_IMAGE_DEEPER 4
#define TREE_IMAGE_PART 10
#define TREE_IMAGE_PART_SELECTED 11

#define IDS_APP_TITLE 57344
