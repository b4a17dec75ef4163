/*
 * Serves a list of row maps to a view and turns each whole-list replacement into the smallest
 * contiguous change. setLines() trims the equal rows at both ends, announces what lies between as
 * inserted, removed or changed rows, and data() then looks up one key of a row's map by role.
 */
#include "Nembra/ChatMemberText/MessageLineRows.h"

#include <QVariantMap>

#include <algorithm>

namespace Nembra {

namespace {

// Runs at static initialisation, so a MessageLineList can already be assigned to the QVariantList
// property when the first binding is evaluated.
void convertLineLists()
{
    QMetaType::registerConverter<MessageLineList, QVariantList>([](const MessageLineList& lines) { return lines.rows; });
}
Q_CONSTRUCTOR_FUNCTION(convertLineLists)

} // namespace

void MessageLineRows::setLines(const QVariantList& lines)
{
    if (lines.isSharedWith(m_lines))
        return;
    const qsizetype before = m_lines.size();
    const qsizetype after = lines.size();
    qsizetype start = 0;
    while (start < before && start < after && m_lines.at(start) == lines.at(start))
        ++start;
    qsizetype end = 0;
    // Stops where the equal head ends, so no row is counted twice: going from A A to A gives start
    // 1 and end 0, and row 1 is removed.
    while (end < before - start && end < after - start && m_lines.at(before - 1 - end) == lines.at(after - 1 - end))
        ++end;
    if (start == before && start == after) {
        m_lines = lines;
        return;
    }
    // The span that differs: [start, before - end) of the old rows, [start, after - end) of the new.
    const qsizetype changed = std::min(before, after) - start - end;
    // From A B C to A X Y C, start, end and changed are all 1: row 2 is inserted here and row 1 is
    // reported as changed below. The list is swapped between the begin and end calls because views
    // may read the model as soon as the end call signals.
    if (after > before) {
        beginInsertRows({}, int(start + changed), int(start + changed + after - before - 1));
        m_lines = lines;
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, int(start + changed), int(start + changed + before - after - 1));
        m_lines = lines;
        endRemoveRows();
    } else {
        m_lines = lines;
    }
    if (changed > 0)
        emit dataChanged(index(int(start)), index(int(start + changed - 1)));
    emit linesChanged();
}

int MessageLineRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant MessageLineRows::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QVariantMap line = m_lines.at(index.row()).toMap();
    switch (role) {
    case KindRole: return line.value(QStringLiteral("kind"));
    case MarkerRole: return line.value(QStringLiteral("marker"));
    case TextRole: return line.value(QStringLiteral("text"));
    case SizeRole: return line.value(QStringLiteral("size"));
    default: return {};
    }
}

QHash<int, QByteArray> MessageLineRows::roleNames() const
{
    return {{KindRole, "kind"}, {MarkerRole, "marker"}, {TextRole, "text"}, {SizeRole, "size"}};
}

} // namespace Nembra
