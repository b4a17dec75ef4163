/*
 * Works out what the main window shows from the workspace, the window's width and two choices of
 * the user: whether the assistant list is unfolded and whether the room list is hidden. Answers
 * such as tabs() and banner() are computed afresh at each call, and changed() tells readers to ask
 * again. Workspace signals run update(), which offers rooms to the lists, puts the right timeline
 * in place and only then emits. A change of section goes through sectionMoved(), which settles the
 * selection first. Actions are handed to the workspace, and their effects return through its
 * signals.
 */
#include "Nembra/App/RootModel.h"

#include "Nembra/App/RoomList.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"

#include <QVariantMap>

namespace Nembra {

namespace {

QString iconOf(SectionID section)
{
    // Without a default case, a compiler that checks switches over enums can point out a section
    // that has no icon here.
    switch (section) {
    case SectionID::Assistant: return QStringLiteral("assistant");
    case SectionID::Teams: return QStringLiteral("teams");
    case SectionID::Work: return QStringLiteral("work");
    }
    return {};
}

} // namespace

RootModel::RootModel(Workspace* workspace, QObject* parent)
    : QObject(parent),
      m_workspace(workspace),
      m_sidebarList(new RoomList(workspace, true, this)),
      m_columnList(new RoomList(workspace, false, this)),
      m_timelineRooms(new RoomList(workspace, false, this)),
      m_catalogue(new CatalogueSetting(this))
{
    // A getter that comes to read something else of the workspace needs its signal in this list,
    // or readers are not told of the change.
    for (auto signal : {&Workspace::signedSessionChanged, &Workspace::matrixChanged, &Workspace::selectionsChanged,
                        &Workspace::teamsChanged, &Workspace::managersChanged, &Workspace::tasksChanged,
                        &Workspace::syncErrorChanged, &Workspace::resourceErrorChanged, &Workspace::errorChanged,
                        &Workspace::profileChanged, &Workspace::checkingRoomAccessChanged, &Workspace::feedsChanged})
        connect(workspace, signal, this, &RootModel::update);
    // Not straight to update(): a room has to be selected for the new section first.
    connect(workspace, &Workspace::sectionChanged, this, &RootModel::sectionMoved);
    update();
}

RootModel::Layout RootModel::layoutFor(qreal width)
{
    // Each edge belongs to the wider band: 905 is compact, 906 and 1029 are narrow, 1030 is
    // regular.
    if (width < 906)
        return Layout::Compact;
    if (width < 1030)
        return Layout::Narrow;
    return Layout::Regular;
}

QObject* RootModel::workspaceObject() const
{
    return m_workspace;
}

bool RootModel::signedIn() const
{
    return m_workspace && m_workspace->session().has_value();
}

void RootModel::setWidth(qreal width)
{
    if (qFuzzyCompare(width, m_width))
        return;
    m_width = width;
    emit widthChanged();
    // Only crossing a band edge re-lays the window out.
    if (const Layout next = layoutFor(width); next != m_layout) {
        // From 1100 to 1040 the layout stays regular and only widthChanged() is sent; at 1000 it
        // becomes narrow. It is stored before the signals go out, so that readers get answers for
        // the new band.
        m_layout = next;
        if (m_timeline)
            m_timeline->setCompact(compact());
        emit layoutChanged();
        emit changed();
    }
}

bool RootModel::assistants() const
{
    return m_workspace && m_workspace->section() == SectionID::Assistant;
}

bool RootModel::narrow() const
{
    // The assistant section never counts as narrow, whatever the width.
    return !assistants() && m_layout != Layout::Regular;
}

bool RootModel::workSection() const
{
    return m_workspace && m_workspace->section() == SectionID::Work;
}

int RootModel::sidebarWidth() const
{
    // With its list folded, the assistant section falls through to 160 even in a compact window,
    // as narrow() is false there. The other sections get 60 below a width of 1030.
    if (assistants() && m_assistantOpen)
        return compact() ? 222 : 248;
    return narrow() ? 60 : 160;
}

QVariantList RootModel::tabs() const
{
    QVariantList tabs;
    if (!m_workspace)
        return tabs;
    const qsizetype invites = m_workspace->visibleInvites().size();
    for (SectionID section : Sections::allCases()) {
        const bool current = m_workspace->section() == section;
        // Only the assistant tab unfolds a list, and only while its section is current. For the
        // other tabs a click changes the section, so chevron and accessible value stay empty.
        const bool disclosure = section == SectionID::Assistant && assistants();
        QVariantMap tab;
        tab[QStringLiteral("title")] = Sections::rawValue(section);
        tab[QStringLiteral("icon")] = iconOf(section);
        tab[QStringLiteral("current")] = current;
        tab[QStringLiteral("chevron")] =
            disclosure ? (m_assistantOpen ? QStringLiteral("chevron-down") : QStringLiteral("chevron-right")) : QString();
        // Three visible invitations show as "3" on the teams tab in a regular window and as a dot
        // in a smaller one, never as both.
        const bool counted = section == SectionID::Teams && invites > 0;
        tab[QStringLiteral("count")] = counted && !narrow() ? QString::number(invites) : QString();
        tab[QStringLiteral("dot")] = counted && narrow();
        tab[QStringLiteral("tooltip")] =
            disclosure ? (m_assistantOpen ? QStringLiteral("收起助手列表") : QStringLiteral("展开助手列表"))
                       : Sections::rawValue(section);
        tab[QStringLiteral("accessibleValue")] =
            disclosure ? (m_assistantOpen ? QStringLiteral("已展开") : QStringLiteral("已收起")) : QString();
        tabs.append(tab);
    }
    return tabs;
}

bool RootModel::assistantListShown() const
{
    return assistants() && m_assistantOpen;
}

QList<Conversation> RootModel::sectionRooms() const
{
    QList<Conversation> rooms;
    if (!m_workspace || workSection())
        return rooms;
    // The work section has left above, so the flag alone divides the rest: assistants for their
    // own section, other conversations for teams.
    for (const Conversation& entry : m_workspace->conversations())
        if (entry.assistant == assistants())
            rooms.append(entry);
    return rooms;
}

std::optional<Conversation> RootModel::openRow() const
{
    if (!m_workspace)
        return std::nullopt;
    const auto selected = m_workspace->selected();
    if (!selected)
        return std::nullopt;
    // A selected room that belongs to another section is not found here and so counts as not open.
    for (const Conversation& entry : sectionRooms())
        if (entry.id == *selected)
            return entry;
    return std::nullopt;
}

bool RootModel::roomListShown() const
{
    if (assistants() || workSection())
        return false;
    // Without an open row the list shows even when hidden or compact, as there would be nothing to
    // pick a room from. In a compact window an open room takes the list's place.
    return (!compact() && !m_listHidden) || !openRow();
}

bool RootModel::timelineShown() const
{
    // A row in this section is not enough: the workspace must have the room as well.
    return !workSection() && m_workspace && m_workspace->room() && openRow();
}

QString RootModel::openTitle() const
{
    const auto row = openRow();
    return row ? row->title : QString();
}

QString RootModel::placeholderDescription() const
{
    if (m_workspace && m_workspace->matrix().nextBatch)
        return QStringLiteral("从左侧打开一个已加入的会话");
    return QStringLiteral("正在同步…");
}

QString RootModel::banner() const
{
    if (!m_workspace)
        return {};
    // With both errors present the sync error wins, and the banner offers the retry.
    if (m_workspace->syncError())
        return QStringLiteral("reconnect");
    if (m_workspace->resourceError())
        return QStringLiteral("partial");
    return {};
}

QString RootModel::bannerText() const
{
    // The narrow sidebar gets no words; icon and tooltip still tell the two kinds apart.
    if (narrow())
        return {};
    const QString kind = banner();
    if (kind == u"reconnect")
        return QStringLiteral("正在重新连接…");
    if (kind == u"partial")
        return QStringLiteral("部分内容未加载");
    return {};
}

QString RootModel::bannerTooltip() const
{
    const QString kind = banner();
    if (kind == u"reconnect")
        return QStringLiteral("立即重试");
    // banner() gives this kind only when there is a workspace, so the pointer needs no check of
    // its own.
    if (kind == u"partial")
        return m_workspace->resourceError().value_or(QString());
    return {};
}

QString RootModel::bannerAccessibleName() const
{
    return banner() == u"reconnect" ? QStringLiteral("正在重新连接，立即重试") : bannerTooltip();
}

QString RootModel::bannerIcon() const
{
    const QString kind = banner();
    if (kind == u"reconnect")
        return QStringLiteral("wifi-exclamation");
    if (kind == u"partial")
        return QStringLiteral("exclamation-circle");
    return {};
}

QString RootModel::bannerTone() const
{
    return banner() == u"partial" ? QStringLiteral("pendingTool") : QStringLiteral("muted");
}

QString RootModel::accountName() const
{
    if (m_workspace && m_workspace->profile())
        return m_workspace->profile()->name;
    return QStringLiteral("账号与连接");
}

QVariantList RootModel::accountPictures() const
{
    if (!m_workspace || !m_workspace->signedSession())
        return {};
    return {QVariant::fromValue(m_workspace->accountPortrait())};
}

QStringList RootModel::accountLines() const
{
    const auto account = m_workspace ? m_workspace->session() : std::nullopt;
    if (!account)
        return {};
    // Each address says what it serves; a deployment on one origin shows it once.
    const QString matrix = account->matrix().baseURL().toString();
    const QString controller = account->controller().baseURL().toString();
    if (matrix == controller)
        return {account->userID(), QStringLiteral("服务地址 · ") + matrix};
    return {account->userID(), QStringLiteral("消息服务 · ") + matrix, QStringLiteral("控制服务 · ") + controller};
}

bool RootModel::errorShown() const
{
    return m_workspace && m_workspace->error().has_value();
}

QString RootModel::errorText() const
{
    return m_workspace ? m_workspace->error().value_or(QString()) : QString();
}

void RootModel::setListHidden(bool hidden)
{
    if (hidden == m_listHidden)
        return;
    m_listHidden = hidden;
    // Tells the timeline that is open now; a later one gets the value in placeTimeline().
    if (m_timeline)
        m_timeline->setListHidden(hidden);
    emit changed();
}

void RootModel::clickTab(int index)
{
    // The index counts in the order of Sections::allCases(), the same in which tabs() builds its
    // entries.
    if (!m_workspace || index < 0 || index >= Sections::allCases().size())
        return;
    const SectionID section = Sections::allCases()[index];
    // A click on the assistant tab while it is current folds or unfolds its list and leaves the
    // section alone.
    if (section == SectionID::Assistant && assistants()) {
        m_assistantOpen = !m_assistantOpen;
        emit changed();
        return;
    }
    m_workspace->switchSection(section);
}

void RootModel::activateBanner()
{
    if (!m_workspace)
        return;
    const QString kind = banner();
    // A fresh id differs from the one before, so every click sets a new value. The other kind puts
    // the resource error where errorText() reads it, until dismissError() clears it.
    if (kind == u"reconnect")
        m_workspace->setSyncRetry(QUuid::createUuid());
    else if (kind == u"partial")
        m_workspace->setError(m_workspace->resourceError());
}

void RootModel::dismissError()
{
    if (m_workspace)
        m_workspace->setError(std::nullopt);
}

void RootModel::refreshAccount()
{
    if (const auto account = m_workspace ? m_workspace->session() : std::nullopt)
        m_workspace->refresh(*account);
}

void RootModel::clearMessageCache()
{
    if (m_workspace)
        m_workspace->clearMessageCache();
}

void RootModel::signOut()
{
    if (m_workspace)
        m_workspace->logout(false);
}

void RootModel::sectionMoved()
{
    // Entering the assistant section unfolds its list, even if it was folded when last left. The
    // selection comes before update(), so that the timeline is placed for the new room; update()
    // runs even if the selection did not change.
    if (signedIn()) {
        if (assistants())
            m_assistantOpen = true;
        m_workspace->selectInitial();
    }
    update();
}

void RootModel::update()
{
    const QList<Conversation> rooms = sectionRooms();
    m_sidebarList->setRooms(rooms);
    m_columnList->setRooms(rooms);
    // Has to come before the rooms below, which depend on the timeline now in place.
    placeTimeline();
    // The conversations of the same kind as the open timeline's, assistants or others; empty
    // without a timeline.
    QList<Conversation> alike;
    if (m_timeline)
        for (const Conversation& entry : m_workspace->conversations())
            if (entry.assistant == m_timeline->assistant())
                alike.append(entry);
    m_timelineRooms->setRooms(alike);
    emit changed();
    // Sent only when the answer differs from the last one, and after lists and timeline have been
    // brought in line.
    if (signedIn() != m_signedIn) {
        m_signedIn = signedIn();
        emit signedInChanged();
    }
}

void RootModel::placeTimeline()
{
    const std::optional<Conversation> row = timelineShown() ? openRow() : std::nullopt;
    // Only the room id is compared: an update that changes the row's title or subtitle keeps the
    // view and what it holds.
    if (m_timeline && row && m_timeline->roomID() == row->id)
        return;
    if (!m_timeline && !row)
        return;
    // The old view goes once the window has let go of it; it writes its room to the cache then.
    if (m_timeline)
        m_timeline->deleteLater();
    // Cleared at once, since the old view lives on until the event loop deletes it and must not be
    // taken for the current one.
    m_timeline = nullptr;
    if (row) {
        m_timeline = new RoomTimeline(m_workspace, *row, this);
        m_timeline->setCompact(compact());
        m_timeline->setListHidden(m_listHidden);
        // The view only asks. The choice is kept here and outlasts it, so the next room opens with
        // the list as it was left.
        connect(m_timeline, &RoomTimeline::listToggleRequested, this, [this] { setListHidden(!m_listHidden); });
    }
    emit timelineChanged();
}

} // namespace Nembra
