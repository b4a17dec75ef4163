// The room view's header and view state: the list toggle, search, details, the last-read jump.
#include "Nembra/Timeline/RoomTimeline.h"

#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

// The value of navigation() depends on m_compact, so both signals go out together, after the field
// is set. A listener that reads navigation() back gets the new value.
void RoomTimeline::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    emit compactChanged();
    emit navigationChanged();
}

void RoomTimeline::setListHidden(bool hidden)
{
    if (hidden == m_listHidden)
        return;
    m_listHidden = hidden;
    emit listHiddenChanged();
    emit sidebarTooltipChanged();
}

QString RoomTimeline::navigation() const
{
    if (m_row.assistant)
        return {};
    return m_compact ? QStringLiteral("rooms") : QStringLiteral("sidebar");
}

QString RoomTimeline::sidebarTooltip() const
{
    return m_listHidden ? QStringLiteral("显示会话列表") : QStringLiteral("隐藏会话列表");
}

QString RoomTimeline::taskLabel() const
{
    return m_taskBadge ? QStringLiteral("会话任务有更新") : QStringLiteral("会话任务");
}

bool RoomTimeline::lastReadShown() const
{
    // A boundary alone is not enough: a search term, an open thread or an encrypted room hides the
    // jump. Setters that change one of these inputs must emit lastReadShownChanged.
    return m_boundary && m_search.isEmpty() && !m_thread && !m_encrypted;
}

void RoomTimeline::setBoundary(std::optional<QString> boundary)
{
    if (boundary == m_boundary)
        return;
    m_boundary = std::move(boundary);
    emit lastReadShownChanged();
}

void RoomTimeline::setSearching(bool searching)
{
    if (searching == m_searching)
        return;
    m_searching = searching;
    // The tool steps' texts are read while the user types the first term.
    if (searching)
        m_feed.prepareSearch();
    emit searchingChanged();
    // buildRows() groups no bubbles while m_searching is set, so opening or closing the search
    // changes rows even with no term typed.
    schedule();
}

void RoomTimeline::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    emit searchChanged();
    emit lastReadShownChanged();
    schedule();
}

void RoomTimeline::setMembers(bool open)
{
    if (open == m_members)
        return;
    m_members = open;
    emit membersChanged();
}

void RoomTimeline::setInfoTab(const QString& tab)
{
    if (tab == m_infoTab)
        return;
    m_infoTab = tab;
    emit infoTabChanged();
}

void RoomTimeline::setAnchor(const QString& anchor)
{
    // An empty string becomes nullopt, so buildRows() highlights no row. Passing "" twice returns
    // early.
    const std::optional<QString> next = anchor.isEmpty() ? std::nullopt : std::optional(anchor);
    if (next == m_anchor)
        return;
    m_anchor = next;
    emit anchorChanged();
    schedule();
}

void RoomTimeline::toggleList()
{
    emit listToggleRequested();
}

QObject* RoomTimeline::workspaceObject() const
{
    return m_workspace;
}

void RoomTimeline::openSearch()
{
    if (m_searching) {
        emit searchFocusRequested();
        return;
    }
    setSearching(true);
    // Focus is requested after searchingChanged, so directly connected listeners have already seen
    // the search open.
    emit searchFocusRequested();
}

void RoomTimeline::closeSearch()
{
    // The term is cleared first, so searchingChanged listeners find no leftover term.
    setSearch(QString());
    setSearching(false);
}

void RoomTimeline::openDetails(const QString& tab)
{
    // The tab is set before the panel opens; if it is already open, only the tab switches.
    setInfoTab(tab);
    setMembers(true);
}

void RoomTimeline::openTasks()
{
    m_newTasks->dismiss();
    openDetails(QStringLiteral("任务"));
}

void RoomTimeline::jumpToBoundary()
{
    if (!m_boundary)
        return;
    // This must be a copy: the next line empties the optional, and a reference into it would
    // dangle.
    const QString target = *m_boundary;
    setBoundary(std::nullopt);
    jumpTo(target);
}

void RoomTimeline::jumpTo(const QString& message)
{
    // The word "end" is reserved for the latest message; an empty id does nothing.
    if (message == u"end")
        m_reading->toLatest();
    else if (!message.isEmpty())
        m_reading->jump(message);
}

} // namespace Nembra
