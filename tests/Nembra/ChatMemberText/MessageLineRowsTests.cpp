#include "Nembra/ChatMemberText/MessageLineRows.h"

#include <QVariantMap>

#include <gtest/gtest.h>

using Nembra::MessageLineRows;

namespace {

QVariant line(const QString& text, const QString& kind = QStringLiteral("item"))
{
    return QVariantMap{{QStringLiteral("kind"), kind},
                       {QStringLiteral("marker"), kind == u"item" ? QStringLiteral("•") : QString()},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("size"), kind == u"heading" ? 16 : 0}};
}

QVariantList lines(const QStringList& texts)
{
    QVariantList made;
    for (const QString& text : texts)
        made.append(text.startsWith(u'#') ? line(text.mid(1), QStringLiteral("heading")) : line(text));
    return made;
}

// What a view is told of one change, in order: "+first-last", "-first-last" and "~first-last".
struct Told {
    QStringList said;

    explicit Told(MessageLineRows& rows)
    {
        const auto range = [this](char sign, int first, int last) { said.append(QStringLiteral("%1%2-%3").arg(sign).arg(first).arg(last)); };
        QObject::connect(&rows, &MessageLineRows::rowsInserted, &rows, [range](const QModelIndex&, int first, int last) { range('+', first, last); });
        QObject::connect(&rows, &MessageLineRows::rowsRemoved, &rows, [range](const QModelIndex&, int first, int last) { range('-', first, last); });
        QObject::connect(&rows, &MessageLineRows::dataChanged, &rows,
                         [range](const QModelIndex& from, const QModelIndex& to) { range('~', from.row(), to.row()); });
        QObject::connect(&rows, &MessageLineRows::modelReset, &rows, [this] { said.append(QStringLiteral("reset")); });
    }
};

// The model's rows read through its roles, as lines again.
QVariantList shown(const MessageLineRows& rows)
{
    QVariantList read;
    for (int i = 0; i < rows.rowCount(); ++i) {
        const QModelIndex at = rows.index(i);
        read.append(QVariantMap{{QStringLiteral("kind"), rows.data(at, MessageLineRows::KindRole)},
                                {QStringLiteral("marker"), rows.data(at, MessageLineRows::MarkerRole)},
                                {QStringLiteral("text"), rows.data(at, MessageLineRows::TextRole)},
                                {QStringLiteral("size"), rows.data(at, MessageLineRows::SizeRole)}});
    }
    return read;
}

} // namespace

// Each change tells the view only the rows that differ, and the rows then read as the new lines.
TEST(MessageLineRows, AChangeTellsOnlyTheRowsThatDiffer)
{
    const struct {
        const char* name;
        QStringList before;
        QStringList after;
        QStringList told;
    } cases[] = {
        {"first lines", {}, {"#a", "b"}, {"+0-1"}},
        {"a growing last row and new rows after it", {"#a", "b"}, {"#a", "b and more", "c", "d"}, {"+2-3", "~1-1"}},
        {"rows added after an unchanged last row", {"#a", "b"}, {"#a", "b", "c"}, {"+2-2"}},
        {"a row changed in the middle", {"a", "b", "c"}, {"a", "x", "c"}, {"~1-1"}},
        {"a row becoming a heading", {"a", "b", "c"}, {"a", "#b", "c"}, {"~1-1"}},
        {"rows removed in the middle", {"a", "b", "c", "d"}, {"a", "d"}, {"-1-2"}},
        {"a row inserted before the last", {"a", "b", "c"}, {"a", "b", "x", "c"}, {"+2-2"}},
        {"the same rows repeated", {"a", "a", "a"}, {"a", "a", "a", "a"}, {"+3-3"}},
        {"fewer rows, all changed", {"a", "b", "c"}, {"x"}, {"-1-2", "~0-0"}},
        {"every row gone", {"a", "b"}, {}, {"-0-1"}},
        {"equal rows in another list", {"#a", "b"}, {"#a", "b"}, {}},
    };
    for (const auto& c : cases) {
        MessageLineRows rows;
        rows.setLines(lines(c.before));
        const Told told(rows);
        const QVariantList after = lines(c.after);
        rows.setLines(after);
        EXPECT_EQ(told.said, c.told) << c.name << ": " << told.said.join(u' ').toStdString();
        EXPECT_EQ(shown(rows), after) << c.name;
        EXPECT_EQ(rows.lines(), after) << c.name;
    }
}

// A model hands the rows over opaque to the script engine: the value reads as its list, compares by its
// rows (so that an unchanged text tells its view nothing) and sets the rows' lines.
TEST(MessageLineRows, ALineListReadsComparesAndSetsAsItsRows)
{
    const QVariantList rows = lines({"#a", "b"});
    const QVariant handed = QVariant::fromValue(Nembra::MessageLineList{rows});
    EXPECT_EQ(handed.toList(), rows);
    EXPECT_EQ(handed, QVariant::fromValue(Nembra::MessageLineList{lines({"#a", "b"})}));
    EXPECT_NE(handed, QVariant::fromValue(Nembra::MessageLineList{lines({"#a", "b and more"})}));
    MessageLineRows model;
    ASSERT_TRUE(model.setProperty("lines", handed));
    EXPECT_EQ(model.lines(), rows);
    EXPECT_EQ(model.rowCount(), 2);
}
