// The host window's size and the splitter bars' places, remembered per login in the user's own
// settings (QSettings: <config>/qvpdm/qvpdm-host.ini), so a shared installation keeps each
// user's layout.
#pragma once

#include <QString>

#include <memory>

class QMainWindow;
class QSettings;

class CHostLayout
{
public:
    // strFile empty: the user's settings file.
    explicit CHostLayout(const QString& strLogin, const QString& strFile = QString());
    ~CHostLayout();

    // The saved size (or the default) of the window; before it is shown.
    void RestoreWindow(QMainWindow& window) const;
    void SaveWindow(const QMainWindow& window);
    // Lets the splitter bars of this process load and save their places under this login.
    void ServeSplitters();
    // Writes what was saved to disk.
    void Sync();

private:
    QString Key(const QString& strName) const;

    QString m_strLogin;
    std::unique_ptr<QSettings> m_pSettings;
};
