/*
 * Turns a symbol name into the name of an SVG icon in the application's resources, or into an
 * empty string when there is none. The lookup asks a fixed table first; a name the table lacks is
 * then tried as an icon's own name, which must consist of letters and hyphens and have a file in
 * the resources. The table is built on first use and does not change afterwards, so an answer
 * depends only on the name and the resources.
 */
#include "Nembra/App/Symbols.h"

#include <QFile>
#include <QHash>

namespace Nembra {

namespace {

// Keep sorted by symbol, one entry a line.
const QHash<QString, QString>& table()
{
    // Built by the first call and only read after that. The hash ignores the order of the entries;
    // sorting them makes a repeated key easy to spot, which matters because the later of two equal
    // keys silently wins. Several symbols may share an icon: bell.badge and bell.badge.fill both
    // give bell-badge.
    static const QHash<QString, QString> symbols{
        {QStringLiteral("arrow.clockwise"), QStringLiteral("refresh")},
        {QStringLiteral("arrow.counterclockwise"), QStringLiteral("arrow-counterclockwise")},
        {QStringLiteral("arrow.down"), QStringLiteral("arrow-down")},
        {QStringLiteral("arrow.turn.down.right"), QStringLiteral("arrow-turn-down-right")},
        {QStringLiteral("arrow.up.arrow.down"), QStringLiteral("sort")},
        {QStringLiteral("arrow.up.circle"), QStringLiteral("arrow-up-circle")},
        {QStringLiteral("arrow.up.to.line"), QStringLiteral("arrow-up-to-line")},
        {QStringLiteral("arrowshape.turn.up.left"), QStringLiteral("arrowshape-turn-up-left")},
        {QStringLiteral("bell.badge"), QStringLiteral("bell-badge")},
        {QStringLiteral("bell.badge.fill"), QStringLiteral("bell-badge")},
        {QStringLiteral("bell.fill"), QStringLiteral("bell-fill")},
        {QStringLiteral("briefcase"), QStringLiteral("briefcase")},
        {QStringLiteral("bubble.left"), QStringLiteral("bubble-left")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("checkmark-circle")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("checkmark-circle-fill")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("checkmark-shield")},
        {QStringLiteral("checkmark.square.fill"), QStringLiteral("checkmark-square-fill")},
        {QStringLiteral("chevron.down"), QStringLiteral("chevron-down")},
        {QStringLiteral("chevron.left"), QStringLiteral("chevron-left")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code")},
        {QStringLiteral("chevron.right"), QStringLiteral("chevron-right")},
        {QStringLiteral("chevron.up"), QStringLiteral("chevron-up")},
        {QStringLiteral("circle"), QStringLiteral("circle")},
        {QStringLiteral("circle.dotted"), QStringLiteral("circle-dotted")},
        {QStringLiteral("clock"), QStringLiteral("clock")},
        {QStringLiteral("doc"), QStringLiteral("doc")},
        {QStringLiteral("doc.questionmark"), QStringLiteral("doc-questionmark")},
        {QStringLiteral("doc.richtext"), QStringLiteral("doc-richtext")},
        {QStringLiteral("doc.text"), QStringLiteral("doc-text")},
        {QStringLiteral("ellipsis"), QStringLiteral("ellipsis")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("ellipsis-circle")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("exclamation-circle")},
        {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("exclamation-circle-fill")},
        {QStringLiteral("exclamationmark.shield"), QStringLiteral("shield-exclamation")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("triangle-exclamation")},
        {QStringLiteral("globe"), QStringLiteral("globe")},
        {QStringLiteral("info.circle"), QStringLiteral("info-circle")},
        {QStringLiteral("largecircle.fill.circle"), QStringLiteral("largecircle-fill-circle")},
        {QStringLiteral("list.bullet"), QStringLiteral("list")},
        {QStringLiteral("list.bullet.indent"), QStringLiteral("list-indent")},
        {QStringLiteral("lock.shield"), QStringLiteral("lock-shield")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("mic"), QStringLiteral("mic")},
        {QStringLiteral("minus"), QStringLiteral("minus")},
        {QStringLiteral("person.2"), QStringLiteral("people")},
        {QStringLiteral("person.2.fill"), QStringLiteral("people-fill")},
        {QStringLiteral("person.3"), QStringLiteral("people-three")},
        {QStringLiteral("person.badge.plus"), QStringLiteral("person-badge-plus")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("person-crop-circle")},
        {QStringLiteral("photo"), QStringLiteral("photo")},
        {QStringLiteral("plus"), QStringLiteral("plus")},
        {QStringLiteral("rectangle.split.3x1"), QStringLiteral("columns")},
        {QStringLiteral("sidebar.left"), QStringLiteral("sidebar-left")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("square-arrow-up")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("grid")},
        {QStringLiteral("stop.fill"), QStringLiteral("stop-fill")},
        {QStringLiteral("tablecells"), QStringLiteral("table")},
        {QStringLiteral("text.alignleft"), QStringLiteral("text-alignleft")},
        {QStringLiteral("text.bubble"), QStringLiteral("text-bubble")},
        {QStringLiteral("tray"), QStringLiteral("inbox")},
        {QStringLiteral("tray.full"), QStringLiteral("tray-full")},
        {QStringLiteral("wand.and.rays"), QStringLiteral("wand-rays")},
        {QStringLiteral("wifi.exclamationmark"), QStringLiteral("wifi-exclamation")},
        {QStringLiteral("xmark"), QStringLiteral("xmark")},
    };
    return symbols;
}

} // namespace

// The table comes first, so magnifyingglass gives search at once, while search itself is no key
// and goes on to the file check.
QString Symbols::icon(const QString& symbol)
{
    // The iterators of two table() calls may be compared because both calls return a reference to
    // the same hash, not a copy.
    const auto found = table().constFind(symbol);
    // A hit is returned without a look at the resources, so a new entry needs its SVG file added
    // with it. Digits and dots do no harm up to here, as in person.2.
    if (found != table().constEnd())
        return *found;
    // The name is about to become part of a path, so a dot, slash or digit ends the search: an
    // unmapped doc.unknown gives an empty string without touching the resources. An icon whose own
    // name has a digit can be reached only through the table.
    for (QChar c : symbol)
        if (!c.isLetter() && c != u'-')
            return {};
    // An empty symbol passes the loop and comes out empty on either branch.
    return QFile::exists(QStringLiteral(":/qt/qml/Nembra/App/Icons/%1.svg").arg(symbol)) ? symbol : QString();
}

} // namespace Nembra
