/*
 * Turns the workspace's state and the conversations its owner offers into the rows of a room list.
 * Workspace signals, setRooms() and setNow() lead to rebuild(), which makes the whole list again
 * with build() and applies it as a diff; no other method edits the rows. Besides the rows, build()
 * renews the count of matches behind empty() and the kept latest message of each room. Choices go
 * the other way, to the workspace, whose signals then bring the list up to date. An accepted
 * invitation waits in m_joined until its room turns up.
 */
#include "Nembra/App/RoomList.h"

#include "Nembra/ChatMemberText/MarkdownHeading.h"
#include "Nembra/Workspace/Workspace.h"
#include "NBCore/APIClient/APIClient.h"
#include "NBCore/Matrix/ChatRoom.h"
#include "NBCore/Text/DisplayFormat.h"

#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>
#include <QVariantMap>

#include <algorithm>

namespace Nembra {

namespace {

// The values of Row::kind. openSoleMatch() tells rooms by the literal "room", so the two must stay
// the same.
const QString headingKind = QStringLiteral("heading");
const QString roomKind = QStringLiteral("room");
const QString invitationKind = QStringLiteral("invitation");

// The group a conversation is listed under: its subtitle up to " · ".
QString groupOf(const QString& subtitle)
{
    // "平台助手 · 甲" is cut at index 4 and gives "平台助手"; a subtitle without the separator is itself
    // the group. build() looks groups up by this text, so it must equal one of the names there.
    const qsizetype cut = subtitle.indexOf(QStringLiteral(" · "));
    return cut < 0 ? subtitle : subtitle.left(cut);
}

} // namespace

// Compares the fields data() serves, so that only changed roles need announcing. The key is left
// out, being what pairs an old row with its new one. A new field of Row needs a line here as well
// as in data() and roleNames(), or a change to it alone would not reach the view.
QList<int> RoomList::Row::changedRoles(const Row& old, const Row& next)
{
    QList<int> roles;
    const auto compare = [&](Role role, const auto& before, const auto& after) {
        if (before != after)
            roles.append(role);
    };
    compare(KindRole, old.kind, next.kind);
    compare(TitleRole, old.title, next.title);
    compare(DetailRole, old.detail, next.detail);
    compare(TimeRole, old.time, next.time);
    compare(BadgeRole, old.badge, next.badge);
    compare(BadgeLabelRole, old.badgeLabel, next.badgeLabel);
    compare(SelectedRole, old.selected, next.selected);
    compare(ReminderRole, old.reminder, next.reminder);
    compare(MentionRole, old.mention, next.mention);
    compare(HighlightRole, old.highlight, next.highlight);
    compare(InviterRole, old.inviter, next.inviter);
    compare(AvatarNameRole, old.avatarName, next.avatarName);
    compare(PicturesRole, old.pictures, next.pictures);
    return roles;
}

RoomList::RoomList(Workspace* workspace, bool embedded, QObject* parent)
    : KeyedListModel(parent), m_workspace(workspace), m_embedded(embedded),
      m_inbox(new InboxTray(workspace, true, this))
{
    // Whatever else build() comes to read from the workspace needs its signal here, or the rows
    // stay as they were until something different changes.
    for (auto signal : {&Workspace::matrixChanged, &Workspace::feedsChanged, &Workspace::markersChanged,
                        &Workspace::selectionsChanged, &Workspace::sectionChanged, &Workspace::invitersChanged,
                        &Workspace::invitationPicturesChanged, &Workspace::teamsChanged, &Workspace::managersChanged,
                        &Workspace::checkingRoomAccessChanged, &Workspace::signedSessionChanged,
                        &Workspace::workersChanged, &Workspace::humansChanged, &Workspace::profileChanged})
        connect(workspace, signal, this, &RoomList::rebuild);
    // The search text belongs to the workspace, so this also runs when another list on the same
    // workspace set it.
    connect(workspace, &Workspace::searchChanged, this, [this] {
        emit searchChanged();
        rebuild();
    });
    connect(workspace, &Workspace::sectionChanged, this, &RoomList::headerChanged);
    connect(m_inbox, &InboxTray::opened, this, &RoomList::chosen);
    // The first rows come from the workspace alone: no conversations are offered before
    // setRooms().
    rebuild();
}

QObject* RoomList::workspace() const
{
    return m_workspace;
}

int RoomList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.rows.size());
}

QVariant RoomList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.rows.size())
        return {};
    const Row& row = m_rows.rows[index.row()];
    switch (role) {
    case KindRole: return row.kind;
    case KeyRole: return row.key;
    case TitleRole: return row.title;
    case DetailRole: return row.detail;
    case TimeRole: return row.time;
    case BadgeRole: return row.badge;
    case BadgeLabelRole: return row.badgeLabel;
    case SelectedRole: return row.selected;
    case ReminderRole: return row.reminder;
    case MentionRole: return row.mention;
    case HighlightRole: return row.highlight;
    case InviterRole: return row.inviter;
    case AvatarNameRole: return row.avatarName;
    case PicturesRole: return portraitValues(row.pictures);
    default: return {};
    }
}

QHash<int, QByteArray> RoomList::roleNames() const
{
    // Delegates read SelectedRole under the name "chosen", not "selected".
    return {{KindRole, "kind"},         {KeyRole, "key"},
            {TitleRole, "title"},       {DetailRole, "detail"},
            {TimeRole, "time"},         {BadgeRole, "badge"},
            {BadgeLabelRole, "badgeLabel"}, {SelectedRole, "chosen"},
            {ReminderRole, "reminder"}, {MentionRole, "mention"},
            {HighlightRole, "highlight"}, {InviterRole, "inviter"},
            {AvatarNameRole, "avatarName"}, {PicturesRole, "pictures"}};
}

QString RoomList::headerTitle() const
{
    return m_workspace ? Sections::rawValue(m_workspace->section()) : QString();
}

QString RoomList::searchPlaceholder() const
{
    return m_embedded ? QStringLiteral("搜索助手") : QStringLiteral("搜索会话");
}

QString RoomList::search() const
{
    return m_workspace ? m_workspace->search() : QString();
}

void RoomList::setSearch(const QString& text)
{
    // No rebuild here: it follows from the workspace's searchChanged.
    if (m_workspace)
        m_workspace->setSearch(text);
}

QString RoomList::emptyText() const
{
    if (!m_workspace)
        return {};
    // The batch token comes with a sync reply; until there is one, an empty list says that it is
    // still syncing.
    return m_workspace->matrix().nextBatch ? QStringLiteral("暂无匹配会话") : QStringLiteral("同步中…");
}

bool RoomList::empty() const
{
    // Counts the conversations that passed the search, not the rows: a list with nothing but
    // invitations is empty in this sense.
    return m_filtered == 0;
}

QVariantMap RoomList::texts()
{
    return {{QStringLiteral("inviter"), QStringLiteral("邀请人 · ")},
            {QStringLiteral("accept"), QStringLiteral("接受")},
            {QStringLiteral("reject"), QStringLiteral("拒绝")},
            {QStringLiteral("mention"), QStringLiteral("@你")},
            {QStringLiteral("reminder"), QStringLiteral("未读提醒")},
            {QStringLiteral("highlight"), QStringLiteral("有重点通知")}};
}

void RoomList::setRooms(QList<Conversation> rooms)
{
    // RootModel offers the rooms again at each of its updates; an equal list costs no rebuild.
    if (rooms == m_rooms)
        return;
    m_rooms = std::move(rooms);
    rebuild();
}

void RoomList::setNow(std::optional<QDateTime> now)
{
    m_now = std::move(now);
    rebuild();
}

void RoomList::select(const QString& room)
{
    if (m_workspace)
        m_workspace->setSelected(room);
    emit chosen(room);
}

void RoomList::openSoleMatch()
{
    if (search().trimmed().isEmpty())
        return;
    const Row* match = nullptr;
    for (const Row& row : m_rows.rows) {
        // Headings and invitations do not count, so one room under its heading is a sole match. A
        // second room ends the loop with nothing opened.
        if (row.kind != u"room")
            continue;
        if (match)
            return;
        match = &row;
    }
    if (match)
        select(match->key);
}

void RoomList::accept(const QString& room)
{
    if (!m_workspace)
        return;
    // Weak pointers, as the join may end after the list is gone; the room is then joined but not
    // opened.
    QPointer<Workspace> workspace = m_workspace;
    QPointer<RoomList> self(this);
    workspace->perform(nullptr, [workspace, self, room](NBCore::AccountSession account) -> QCoro::Task<> {
        // Read before the account is moved into the join.
        const QUuid id = account.id();
        co_await workspace->api().join(std::move(account), room);
        if (!self)
            co_return;
        self->m_joined = std::pair(id, room);
        // A sync reply may have brought the room before the join's own answer. If not, later
        // rebuilds try again.
        self->openJoined();
    });
}

void RoomList::openJoined()
{
    if (!m_joined || !m_workspace)
        return;
    const std::optional<NBCore::AccountSession> account = m_workspace->session();
    // Signed out, or another account is signed in: the room was joined for the earlier one, so the
    // wait ends.
    if (!account || account->id() != m_joined->first) {
        m_joined.reset();
        return;
    }
    const QList<Conversation>& all = m_workspace->conversations();
    const QString room = m_joined->second;
    // Not synced yet: m_joined stays for the next rebuild. The workspace's conversations are
    // searched, not the offered ones, since the room may belong to a section that is not shown.
    if (std::none_of(all.cbegin(), all.cend(), [&](const Conversation& entry) { return entry.id == room; }))
        return;
    // Cleared before the room opens, because a change of selection comes back here through
    // rebuild() and would open it again. The id was copied above for the same reason.
    m_joined.reset();
    m_workspace->openRoom(room);
}

void RoomList::reject(const QString& room)
{
    if (!m_workspace)
        return;
    // Takes no row away itself: the invitation leaves the list when a rebuild no longer finds it
    // among the visible ones.
    QPointer<Workspace> workspace = m_workspace;
    workspace->perform(nullptr, [workspace, room](NBCore::AccountSession account) {
        return workspace->api().rejectInvite(std::move(account), room);
    });
}

QString RoomList::preview(const QString& text)
{
    // Only the first line is tried as a heading; if it is one, the rest of the message is left
    // out.
    const QString first = text.section(u'\n', 0, 0);
    if (const auto heading = MarkdownHeading::parse(first))
        return heading->text;
    // The last two code points are Unicode's line and paragraph separators. A run of breaks counts
    // as one: "a", two line feeds and an indented "b" become "a b".
    static const QRegularExpression breaks(QStringLiteral("\\s*[\\r\\n\\x{2028}\\x{2029}]+\\s*"));
    return QString(text).replace(breaks, QStringLiteral(" "));
}

QString RoomList::badge(qint64 unread)
{
    if (unread <= 0)
        return {};
    // 99 shows as it is and 100 as "99+"; the exact number goes into badgeLabel.
    return unread < 100 ? QString::number(unread) : QStringLiteral("99+");
}

QString RoomList::timeLabel(double milliseconds, const QDateTime& now)
{
    // Taken in the zone of now, so that the two dates compared below follow the same calendar day.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), now.timeZone());
    if (when.date() == now.date())
        return NBCore::DisplayFormat::time(when.time());
    const QLocale locale = NBCore::DisplayFormat::locale();
    // Two-digit month and the day, in the order the locale writes dates.
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    // With the short format dd/MM/yyyy, d is at 0 and M at 3, so 5 March reads 5/03. With
    // yyyy/M/d, M is at 5 and d at 7, and it reads 03/5.
    const bool dayFirst = shortDate.indexOf(u'd') < shortDate.indexOf(u'M');
    return locale.toString(when.date(), dayFirst ? QStringLiteral("d/MM") : QStringLiteral("MM/d"));
}

void RoomList::rebuild()
{
    // Comes first, as it also sets the match count, which has to be right when rowsChanged() makes
    // readers ask empty().
    QList<Row> next = build();
    updateRows(m_rows, std::move(next));
    // The tray covers every room offered, whatever the search shows.
    m_inbox->setRooms(m_rooms);
    emit rowsChanged();
    // Last, since opening a room can start another rebuild; the rows of this one are in place by
    // then.
    openJoined();
}

QList<RoomList::Row> RoomList::build()
{
    QList<Row> rows;
    if (!m_workspace)
        return rows;
    const Workspace& workspace = *m_workspace;
    const NBCore::MatrixState& matrix = workspace.matrix();

    // Invitations stand above the groups, and the search does not narrow them.
    if (workspace.section() == SectionID::Teams)
        for (const QString& room : workspace.visibleInvites()) {
            Row row;
            row.kind = invitationKind;
            // The prefix keeps this key apart from that of a room's row, which is the bare room id
            // because select() needs it. Headings get a prefix of their own below.
            row.key = QStringLiteral("invite/") + room;
            row.title = matrix.invites.value(room, QStringLiteral("房间邀请"));
            // A room known only by its id is named for what it is.
            row.avatarName = row.title == room ? QStringLiteral("邀") : row.title;
            if (const auto picture = workspace.invitationPictures().constFind(room);
                picture != workspace.invitationPictures().cend())
                row.pictures = {*picture};
            row.detail = room;
            if (const QString inviter = matrix.inviters.value(room); !inviter.isEmpty())
                row.inviter = inviter;
            rows.append(row);
        }

    QHash<QString, QList<Conversation>> groups;
    int filtered = 0;
    const QString search = workspace.search();
    for (const Conversation& entry : workspace.listedRooms(m_rooms)) {
        if (!search.isEmpty() && !entry.title.contains(search, Qt::CaseInsensitive))
            continue;
        ++filtered;
        // Within a group the conversations keep the order in which the workspace lists them.
        groups[groupOf(entry.subtitle)].append(entry);
    }
    m_filtered = filtered;

    // conversationRow() reads the old m_latest and fills this one, which then replaces it. Rooms
    // without a row this time drop out, so the store does not keep growing.
    QHash<QString, Latest> latest;
    for (const QString& group : {QStringLiteral("平台助手"), QStringLiteral("团队助手"), QStringLiteral("团队群聊")}) {
        const QList<Conversation> members = groups.value(group);
        // A group without a match gets no heading either.
        if (members.isEmpty())
            continue;
        Row heading;
        heading.kind = headingKind;
        heading.key = QStringLiteral("group/") + group;
        heading.title = group;
        rows.append(heading);
        for (const Conversation& entry : members) {
            const auto room = matrix.rooms.constFind(entry.id);
            if (room != matrix.rooms.cend())
                rows.append(conversationRow(entry, *room, latest));
        }
    }
    m_latest = std::move(latest);
    return rows;
}

RoomList::Row RoomList::conversationRow(const Conversation& entry, const NBCore::ChatRoom& room,
                                       QHash<QString, Latest>& latestByRoom) const
{
    Row row;
    row.kind = roomKind;
    row.key = entry.id;
    row.title = entry.title;
    row.avatarName = entry.title;
    row.pictures = m_workspace->pictures(room);
    row.selected = m_workspace->selected() == entry.id;

    // The latest message that says something: no execution record. Looked for again only in a room whose
    // message list changed since the last rows.
    const std::optional<QUuid> revision = room.messageRevision();
    // An empty result is kept too, so a room in which no message qualifies is not searched again
    // while its revision stands. A room without a revision is searched at every rebuild.
    const auto kept = m_latest.constFind(entry.id);
    std::optional<NBCore::ChatMessage> latest;
    if (revision && kept != m_latest.cend() && kept->revision == *revision) {
        latest = kept->message;
    } else {
        for (const NBCore::ChatMessage& message : room.messages()) {
            if (message.content().contains(u"dez.udizir.execution") || message.body().isEmpty())
                continue;
            // Goes by time, not by place in the list; of messages with equal times the first one
            // stays.
            if (!latest || message.timestamp() > latest->timestamp())
                latest = message;
        }
    }
    if (revision)
        latestByRoom.insert(entry.id, Latest{*revision, latest});
    if (latest)
        row.time = timeLabel(latest->timestamp(), m_now.value_or(m_workspace->clock()->now()));
    // An encrypted room shows a fixed text instead of a preview and no highlight; its time and
    // badge stay.
    if (room.encrypted) {
        row.detail = QStringLiteral("加密房间");
    } else {
        row.highlight = room.highlights >= 1;
        row.detail = latest ? preview(latest->body()) : entry.subtitle;
    }
    row.badge = badge(room.unread);
    if (room.unread > 0)
        row.badgeLabel = QString::number(room.unread) + QStringLiteral(" 条未读");
    return row;
}

} // namespace Nembra
