#include "Nembra/App/Symbols.h"

#include <QFile>
#include <QHash>

namespace Nembra {

namespace {

// Keep sorted by symbol, one entry a line.
const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> symbols{
        {QStringLiteral("arrow.clockwise"), QStringLiteral("arrow-clockwise")},
        {QStringLiteral("arrow.up.to.line"), QStringLiteral("arrow-up-to-line")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("refresh")},
        {QStringLiteral("arrow.up.arrow.down"), QStringLiteral("sort")},
        {QStringLiteral("bell.badge"), QStringLiteral("bell-badge")},
        {QStringLiteral("bell.fill"), QStringLiteral("bell-fill")},
        {QStringLiteral("briefcase"), QStringLiteral("briefcase")},
        {QStringLiteral("chevron.down"), QStringLiteral("chevron-down")},
        {QStringLiteral("chevron.left"), QStringLiteral("chevron-left")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code")},
        {QStringLiteral("chevron.right"), QStringLiteral("chevron-right")},
        {QStringLiteral("ellipsis"), QStringLiteral("ellipsis")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("ellipsis-circle")},
        {QStringLiteral("doc"), QStringLiteral("doc")},
        {QStringLiteral("doc.questionmark"), QStringLiteral("doc-questionmark")},
        {QStringLiteral("doc.richtext"), QStringLiteral("doc-richtext")},
        {QStringLiteral("doc.text"), QStringLiteral("doc-text")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("exclamation-circle")},
        {QStringLiteral("exclamationmark.shield"), QStringLiteral("shield-exclamation")},
        {QStringLiteral("info.circle"), QStringLiteral("info-circle")},
        {QStringLiteral("list.bullet"), QStringLiteral("list")},
        {QStringLiteral("list.bullet.indent"), QStringLiteral("list-indent")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("person.2.fill"), QStringLiteral("people-fill")},
        {QStringLiteral("sidebar.left"), QStringLiteral("sidebar-left")},
        {QStringLiteral("rectangle.split.3x1"), QStringLiteral("columns")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("grid")},
        {QStringLiteral("tablecells"), QStringLiteral("table")},
        {QStringLiteral("tray"), QStringLiteral("inbox")},
        {QStringLiteral("wifi.exclamationmark"), QStringLiteral("wifi-exclamation")},
        {QStringLiteral("xmark"), QStringLiteral("xmark")},
    };
    return symbols;
}

} // namespace

QString Symbols::icon(const QString& symbol)
{
    const auto found = table().constFind(symbol);
    if (found != table().constEnd())
        return *found;
    for (QChar c : symbol)
        if (!c.isLetter() && c != u'-')
            return {};
    return QFile::exists(QStringLiteral(":/qt/qml/Nembra/App/Icons/%1.svg").arg(symbol)) ? symbol : QString();
}

} // namespace Nembra
