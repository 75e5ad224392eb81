/*
 * Remembers window geometry and splitter positions in an INI file, with one group of keys per
 * login. Geometry moves only when the caller restores or saves it, while splitter positions pass
 * through two callbacks that ServeSplitters hands to CxSplitterWnd. Both callbacks work on this
 * object's settings, so they must not outlive it.
 */
#include "host/hostlayout.h"

#include "ui/cxsplitterwnd.h"

#include <QMainWindow>
#include <QSettings>

namespace
{
constexpr int kDefaultWidth = 1100;
constexpr int kDefaultHeight = 720;
} // namespace

CHostLayout::CHostLayout(const QString& strLogin, const QString& strFile)
    : m_strLogin(strLogin.isEmpty() ? QStringLiteral("-") : strLogin),
      m_pSettings(strFile.isEmpty()
                      ? std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                    QStringLiteral("qvpdm"), QStringLiteral("qvpdm-host"))
                      : std::make_unique<QSettings>(strFile, QSettings::IniFormat))
{
}

CHostLayout::~CHostLayout()
{
    // The callbacks hold a raw pointer to the settings, so they are withdrawn before m_pSettings
    // is destroyed.
    CxSplitterWnd::SetPositionStore({});
    Sync();
}

QString CHostLayout::Key(const QString& strName) const
{
    // The group is the login as it reads; a group name must not hold '/' or '\', so those (and the
    // escape character itself) are written as %XX, which keeps different logins apart.
    QString strGroup = m_strLogin;
    // The percent sign goes first: replaced last, it would turn the %2F made from a/b into %252F,
    // the group of a login spelled a%2Fb.
    strGroup.replace(QLatin1Char('%'), QLatin1String("%25"))
        .replace(QLatin1Char('/'), QLatin1String("%2F"))
        .replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return strGroup + QLatin1Char('/') + strName;
}

void CHostLayout::RestoreWindow(QMainWindow& window) const
{
    const QByteArray geometry = m_pSettings->value(Key(QStringLiteral("geometry"))).toByteArray();
    if (geometry.isEmpty() || !window.restoreGeometry(geometry))
        window.resize(kDefaultWidth, kDefaultHeight);
}

void CHostLayout::SaveWindow(const QMainWindow& window)
{
    m_pSettings->setValue(Key(QStringLiteral("geometry")), window.saveGeometry());
}

void CHostLayout::ServeSplitters()
{
    QSettings* pSettings = m_pSettings.get();
    // Splitter 5 of login li is kept under li/splitter5; reading gives -1 while nothing is stored.
    const QString strPrefix = Key(QStringLiteral("splitter"));
    CxSplitterWnd::SetPositionStore(
        {[pSettings, strPrefix](UINT nID)
         { return pSettings->value(strPrefix + QString::number(nID), -1).toInt(); },
         [pSettings, strPrefix](UINT nID, int x)
         { pSettings->setValue(strPrefix + QString::number(nID), x); }});
}

void CHostLayout::Sync()
{
    m_pSettings->sync();
}
