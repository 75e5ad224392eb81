// The edge between the system's GBK texts and handles and Qt: for the host, the suite's widgets
// and tests. Includes Qt.
#pragma once

#include "platform/cstring.h"
#include "platform/windef.h"

#include <QImage>
#include <QString>

class QWidget;
class CWnd;

QString ToQString(const CString& str);
QString ToQString(const char* pszGbk);
CString FromQString(const QString& str);

// Makes sure a QApplication exists (windows need one); creates it with no arguments if not.
void AfxEnsureApplication();

// Gives a widget made outside the platform (the host's central area) a window handle so that it can
// be a parent. The handle lives as long as the widget. Repeated calls give the same handle.
HWND AfxWrapWidget(QWidget* pWidget);
QWidget* AfxGetWidget(HWND hWnd); // null for an unknown handle

// Image number nImage of a list, mask applied (a null image when out of range).
QImage AfxGetImageListImage(HIMAGELIST hImageList, int nImage);
