#include "host/hostoptions.h"

#include <QCommandLineParser>

namespace
{
// The texts are the program's own: Qt's are English and name the program by the path it was
// started under (the package's launcher starts it deep below /usr/lib).
const char16_t* const kHelp =
    u"用法: qvpdm-host [选项]\n"
    "显示 PDM 安装的资源视图.\n"
    "\n"
    "  -h, --help          列出这些选项\n"
    "  --version           显示程序的版本\n"
    "  --install DIR       在文件夹 DIR 中的安装上运行. 默认: 环境变量 QVPDM_INSTALL 所指的安装;\n"
    "                      软件包的 qvpdm-host 把它设为 ~/.local/share/qvpdm (设了 XDG_DATA_HOME\n"
    "                      则为 $XDG_DATA_HOME/qvpdm); 都没有时为程序所在的安装\n"
    "  --locate PATH       视图出现后选中 PATH 处的视图项: 从顶层项往下的各级名称, 每一级以反斜杠\n"
    "                      结尾, 与 Ctrl+L 对话框相同 (--locate 'A\\B\\' 选中顶层项 A 下的 B).\n"
    "                      含 \"@^\" 的 PATH 原样交给视图的 \"定位\" 命令: 'FIELD@^PATH@^FIELD',\n"
    "                      视图用前两个 \"@^\" 之间的部分\n"
    "  --screenshot FILE   启动后把窗口画到 FILE, 然后退出; 格式由扩展名决定 (.png, .jpg; 没有\n"
    "                      扩展名: PNG). 也可写作 --screenshot=FILE\n"
    "  --offer-init        文件夹还不是安装时, 询问是否建立安装并装入演示数据 (qvpdm-admin init\n"
    "                      和 seed-demo); 桌面项这样启动它\n"
    "  --module FILE       装入视图模块 FILE, 而不是 lib/ZIREririvurEvidEzev.so\n"
    "\n"
    "退出码: 0 完成, 1 命令行有误, 2 视图模块不能用, 3 截图不能写入, 4 --locate 没有找到视图项,\n"
    "5 数据库不能用, 6 没有显示器.\n";

struct CHostParser
{
    QCommandLineParser parser;
    QCommandLineOption help{{"h", "help"}, QString()};
    QCommandLineOption version{"version", QString()};
    QCommandLineOption install{"install", QString(), "DIR"};
    QCommandLineOption locate{"locate", QString(), "PATH"};
    QCommandLineOption screenshot{"screenshot", QString(), "FILE"};
    QCommandLineOption offerInit{"offer-init", QString()};
    QCommandLineOption module{"module", QString(), "FILE"};

    CHostParser()
    {
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(install);
        parser.addOption(locate);
        parser.addOption(screenshot);
        parser.addOption(module);
        parser.addOption(offerInit);
    }
};

// Qt's refusal in the program's words: an option it does not know, or one without its value.
QString ParseError(const QCommandLineParser& parser, const QStringList& arguments)
{
    if (!parser.unknownOptionNames().isEmpty())
    {
        const QString strName = parser.unknownOptionNames().first();
        return QStringLiteral("没有选项 %1%2").arg(strName.size() == 1 ? "-" : "--", strName);
    }
    for (const char* pszName : {"--install", "--locate", "--screenshot", "--module"})
        if (arguments.size() > 1 && arguments.last() == QLatin1String(pszName))
            return QStringLiteral("选项 %1 需要一个值").arg(QLatin1String(pszName));
    return QStringLiteral("命令行有误: ") + parser.errorText();
}
} // namespace

bool CHostOptions::Parse(const QStringList& arguments)
{
    CHostParser p;
    if (!p.parser.parse(arguments))
    {
        m_strError = ParseError(p.parser, arguments);
        return false;
    }
    if (!p.parser.positionalArguments().isEmpty())
    {
        m_strError = QStringLiteral("多余的参数: %1").arg(p.parser.positionalArguments().first());
        return false;
    }
    m_bHelp = p.parser.isSet(p.help);
    m_bVersion = p.parser.isSet(p.version);
    m_strInstall = p.parser.value(p.install);
    m_strModule = p.parser.value(p.module);
    m_bLocate = p.parser.isSet(p.locate);
    m_strLocate = p.parser.value(p.locate);
    m_strScreenshot = p.parser.value(p.screenshot);
    m_bOfferInit = p.parser.isSet(p.offerInit);
    return true;
}

QString CHostOptions::HelpText()
{
    return QString::fromUtf16(kHelp);
}
