/*
 * Serves the room's rows to a list view, one value per role, and works out which roles changed
 * between two states of a row. New rows come in through `update`, which splices them into the
 * keyed list. Both `data` and `changedRoles` read through the static `value`, so what the view is
 * shown and what is compared cannot drift apart. Lookups by key search the same list outwards from
 * a starting row.
 */
#include "Nembra/Timeline/TimelineRows.h"

#include "Nembra/ChatMemberText/MessageLineRows.h"

#include <algorithm>

namespace Nembra {

TimelineRows::TimelineRows(QObject* parent) : KeyedListModel(parent) {}

// The list is flat, so a valid parent, which would be a row, has no children.
int TimelineRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.rows.size());
}

namespace {

// Joins only the parts that exist: an own message with text 好 and file a.txt reads 我，好，文件 a.txt,
// then the time. A run row has no such terms and gets its name with a fixed phrase.
QString spoken(const TimelineRowData& row)
{
    const BubbleTerms& t = row.terms;
    if (row.kind == TimelineRowData::Kind::Run)
        return row.runName + QStringLiteral("，正在运行");
    QStringList parts{t.own ? QStringLiteral("我") : t.senderName};
    if (t.textShown)
        parts.append(t.text);
    if (const QString name = t.file.value(QStringLiteral("name")).toString(); !name.isEmpty())
        parts.append((t.image ? QStringLiteral("图片 ") : QStringLiteral("文件 ")) + name);
    if (t.tooltipTime > 0)
        parts.append(timelineDateTime(t.tooltipTime));
    return parts.join(QStringLiteral("，"));
}

} // namespace

// Any role outside the enum falls through to an invalid QVariant. A role that differs for run rows
// is decided here, so `terms` need not be filled for them in those cases.
QVariant TimelineRows::value(const TimelineRowData& row, const QString& key, int role)
{
    const BubbleTerms& t = row.terms;
    switch (Role(role)) {
    case KindRole: return int(row.kind);
    case KeyRole: return key;
    case OwnRole: return t.own;
    case SoleAssistantRole: return t.soleAssistant;
    case LeadRole: return int(t.lead);
    case SenderNameRole: return t.senderName;
    case SenderPicturesRole: return row.kind == TimelineRowData::Kind::Run ? QVariantList() : portraitValues({t.picture});
    case SenderLineRole: return t.senderLine;
    case SenderNameShownRole: return t.senderNameShown;
    case TimeRole: return t.time;
    // The tooltip is given only if the row shows a sender line or text; otherwise it is empty.
    case TimeTooltipRole: return t.senderLine || t.textShown ? timelineDateTime(t.tooltipTime) : QString();
    case RunStateRole: return t.runState;
    case RunStateWarningRole: return t.runStateWarning;
    case ReminderRole: return t.reminder;
    case MentionRole: return t.mention;
    case QuoteRole: return t.quote;
    case QuoteEventRole: return t.quoteEvent;
    case ImageRole: return t.image;
    case FileRole: return t.file;
    case TaskTitleRole: return t.taskTitle;
    case ProcessRole: return row.kind == TimelineRowData::Kind::Run || t.process;
    case StepsRole: return t.steps;
    case StoppingRole: return row.place.stopping;
    case StoppableRole: return row.place.stoppable;
    case ExpandedRole: return row.expanded;
    case TextShownRole: return t.textShown;
    case TextRole: return t.text;
    case ReadLineRole: return t.readLine;
    case ReadTimeRole: return t.readTime;
    case ElapsedRole: return t.elapsed;
    case TopPaddingRole: return row.kind == TimelineRowData::Kind::Run ? 8 : t.topPadding;
    case HighlightedRole: return row.place.highlighted;
    case WaitingRole: return row.waiting;
    case WaitInsetRole: return row.waitInset;
    case RunNameRole: return row.runName;
    case RichTextRole: return t.richText;
    case TextBreaksRole: return t.textBreaks;
    case TextLinesRole: return QVariant::fromValue(MessageLineList{t.textLines});
    case AddresseesRole: return t.addressees;
    case SpokenRole: return spoken(row);
    }
    return {};
}

QVariant TimelineRows::data(const QModelIndex& index, int role) const
{
    // Rejects invalid indexes, those of another model and rows out of range, which keeps `at`
    // below within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TimelineRow& row = m_rows.rows.at(index.row());
    return value(*row.data, row.key, role);
}

// Delegates reach a role by these names, so a new role needs an entry here as well as a case in
// `value`.
QHash<int, QByteArray> TimelineRows::roleNames() const
{
    return {{KindRole, "kind"},
            {KeyRole, "key"},
            {OwnRole, "own"},
            {SoleAssistantRole, "soleAssistant"},
            {LeadRole, "lead"},
            {SenderNameRole, "senderName"},
            {SenderPicturesRole, "senderPictures"},
            {SenderLineRole, "senderLine"},
            {SenderNameShownRole, "senderNameShown"},
            {TimeRole, "time"},
            {TimeTooltipRole, "timeTooltip"},
            {RunStateRole, "runState"},
            {RunStateWarningRole, "runStateWarning"},
            {ReminderRole, "reminder"},
            {MentionRole, "mention"},
            {QuoteRole, "quote"},
            {QuoteEventRole, "quoteEvent"},
            {ImageRole, "image"},
            {FileRole, "file"},
            {TaskTitleRole, "taskTitle"},
            {ProcessRole, "process"},
            {StepsRole, "steps"},
            {StoppingRole, "stopping"},
            {StoppableRole, "stoppable"},
            {ExpandedRole, "expanded"},
            {TextShownRole, "textShown"},
            {TextRole, "text"},
            {ReadLineRole, "readLine"},
            {ReadTimeRole, "readTime"},
            {ElapsedRole, "elapsed"},
            {TopPaddingRole, "topPadding"},
            {HighlightedRole, "highlighted"},
            {WaitingRole, "waiting"},
            {WaitInsetRole, "waitInset"},
            {RunNameRole, "runName"},
            {RichTextRole, "richText"},
            {TextBreaksRole, "textBreaks"},
            {TextLinesRole, "textLines"},
            {AddresseesRole, "addressees"},
            {SpokenRole, "spoken"}};
}

int TimelineRows::indexOf(const QString& key) const
{
    return indexNear(key, 0);
}

int TimelineRows::indexNear(const QString& key, int near) const
{
    const int count = int(m_rows.rows.size());
    if (count == 0)
        return -1;
    // A hint left over from a longer list may lie past the end, and is pulled back to the last
    // row. The empty list has returned already, since clamping needs an upper bound of at least 0.
    near = std::clamp(near, 0, count - 1);
    // With 12 rows and `near` 10 the order is 10, 9, 11, 8, then 7 down to 0. The loop ends once
    // both sides have run out, so a missing key costs a full search.
    for (int distance = 0; near - distance >= 0 || near + distance < count; ++distance) {
        if (near - distance >= 0 && m_rows.rows[near - distance].key == key)
            return near - distance;
        if (distance > 0 && near + distance < count && m_rows.rows[near + distance].key == key)
            return near + distance;
    }
    return -1;
}

// With data on one side only, every role counts as changed. A difference that no role carries,
// such as another `runID` alone, passes the shortcut yet still gives an empty list.
QList<int> TimelineRow::changedRoles(const TimelineRow& old, const TimelineRow& next)
{
    // A row that was not presented again holds the very same data.
    if (old.data == next.data || (old.data && next.data && old.data->sameShown(*next.data)))
        return {};
    QList<int> roles;
    // Relies on the roles being consecutive from `KindRole` to `SpokenRole`; one added after
    // `SpokenRole` would never be reported as changed.
    for (int role = TimelineRows::KindRole; role <= TimelineRows::SpokenRole; ++role)
        if (!old.data || !next.data ||
            TimelineRows::value(*old.data, old.key, role) != TimelineRows::value(*next.data, next.key, role))
            roles.append(role);
    return roles;
}

// The ends are passed as counts, so their rows stay in place; only `middle` and `replaced` bring
// in new ones.
void TimelineRows::update(TimelineRowChange change)
{
    spliceRows(m_rows, change.head, change.tail, std::move(change.middle), std::move(change.replaced));
}

} // namespace Nembra
