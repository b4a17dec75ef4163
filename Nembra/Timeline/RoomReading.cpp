#include "Nembra/Timeline/RoomReading.h"

#include "NBCore/Text/DisplayFormat.h"

#include "Nembra/Content/FeedContent.h"
#include "Nembra/Workspace/FocusState.h"
#include "Nembra/Requests/RequestHelpers.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"

#include <QTimer>

namespace Nembra {

RoomReading::RoomReading(Workspace* workspace, RoomTimeline* timeline)
    : QObject(timeline),
      m_workspace(workspace),
      m_timeline(timeline),
      m_room(timeline->roomID()),
      m_scroll(workspace->clock(),
               [this](bool scrolling) {
                   m_follower.setScrolling(scrolling);
                   emit followChanged();
                   gatesMoved();
                   // Stopping with the history header in view asks for older history.
                   if (!scrolling && m_historyAtTop)
                       reachedTop();
               }),
      m_follower([this] { emit scrollToEnd(); }),
      m_marker(workspace->clock(),
               [this](const QString& event) {
                   if (m_workspace)
                       m_workspace->markRead(m_room, event);
               }),
      m_alive(std::make_shared<ConnectionToken>(ConnectionKey{}))
{
    m_thread = thread();
    m_previewShown = workspace->preview().has_value();
    m_attachment = attachment();
    countThread();
    connect(workspace, &Workspace::previewChanged, this, &RoomReading::previewMoved);
    connect(workspace, &Workspace::inboxJumpChanged, this, &RoomReading::takeInboxJump);
    connect(workspace, &Workspace::draftsChanged, this, &RoomReading::attachmentMoved);
    for (auto signal : {&Workspace::draftsChanged, &Workspace::previewChanged, &Workspace::selectedChanged,
                        &Workspace::gapsChanged, &Workspace::focusStateChanged})
        connect(workspace, signal, this, &RoomReading::gatesMoved);
    connect(workspace, &Workspace::roomFeedChanged, this, [this](const QString& room) {
        if (room == m_room)
            gatesMoved();
    });
    for (auto signal : {&Workspace::roomLoadErrorsChanged, &Workspace::gapsChanged, &Workspace::hydratingChanged,
                        &Workspace::syncErrorChanged})
        connect(workspace, signal, this, &RoomReading::bannerChanged);
    connect(workspace, &Workspace::matrixChanged, this, &RoomReading::historyChanged);
    connect(workspace, &Workspace::syncErrorChanged, this, &RoomReading::jumpFailedChanged);
    if (const auto focus = workspace->focusState())
        connect(focus.get(), &FocusState::stateChanged, this, &RoomReading::gatesMoved);
    for (auto signal : {&RoomTimeline::searchingChanged, &RoomTimeline::searchChanged, &RoomTimeline::membersChanged,
                        &RoomTimeline::encryptedChanged})
        connect(timeline, signal, this, &RoomReading::gatesMoved);
    for (auto signal : {&RoomTimeline::searchingChanged, &RoomTimeline::searchChanged})
        connect(timeline, signal, this, &RoomReading::historyChanged);
    connect(timeline, &RoomTimeline::searchChanged, this, &RoomReading::searchMoved);
    connect(timeline, &RoomTimeline::searchingChanged, this, &RoomReading::searchingMoved);
    connect(timeline, &RoomTimeline::rowsBuilt, this, [this](bool arrived) {
        // Content that came with new rows or new text has been taken already.
        if (arrived && !m_arrivedWithRows)
            this->arrived();
        m_arrivedWithRows = false;
    });
    connect(timeline->rows(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int, int last) { rowsArrived(last); });
    connect(timeline->rows(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex& last, const QList<int>& roles) { rowsGrew(last.row(), roles); });
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(timeline->rows(), signal, this, &RoomReading::countThread);
    connect(timeline->rows(), &QAbstractItemModel::modelReset, this, &RoomReading::countThread);

    // A room with unread messages shows where the user stopped reading, when the marker is known.
    const auto held = workspace->matrix().rooms.constFind(m_room);
    const auto marker = workspace->markers().constFind(m_room);
    if (held != workspace->matrix().rooms.cend() && held->unread > 0 && marker != workspace->markers().cend())
        timeline->setBoundary(*marker);
    gatesMoved();
}

RoomReading::~RoomReading()
{
    m_alive->cancel();
    if (m_search)
        m_search->cancel();
    m_scroll.detach();
    saveSpot();
}

// ---- gates

std::optional<QString> RoomReading::thread() const
{
    if (!m_workspace)
        return std::nullopt;
    const auto draft = m_workspace->drafts().constFind(m_room);
    return draft == m_workspace->drafts().cend() ? std::nullopt : draft->thread;
}

std::optional<QString> RoomReading::attachment() const
{
    if (!m_workspace)
        return std::nullopt;
    const auto draft = m_workspace->drafts().constFind(m_room);
    if (draft == m_workspace->drafts().cend() || !draft->file)
        return std::nullopt;
    return draft->file->name;
}

QString RoomReading::threadKey() const
{
    return m_thread.value_or(QString());
}

bool RoomReading::selected() const
{
    return m_workspace && m_workspace->selected() == m_room;
}

void RoomReading::gatesMoved()
{
    if (!m_workspace || !m_timeline)
        return;
    Workspace& ws = *m_workspace;
    const std::optional<QString> now = thread();
    if (now != m_thread) {
        const std::optional<QString> was = m_thread;
        // Each thread keeps its own reading position for the room's next show.
        saveSpot();
        m_thread = now;
        ++m_readingTarget;
        if (m_laidOut)
            threadSwitched(was);
        countThread();
    }
    const bool searching = this->searching();
    m_follower.setSearching(searching);
    m_follower.setThread(m_thread.has_value());
    m_follower.setPreview(ws.preview().has_value());
    m_follower.setSelected(selected());
    const auto focus = ws.focusState();
    const auto feed = ws.feeds().constFind(m_room);
    m_marker.update({.atEnd = m_laidOut && m_follower.atEnd(),
                     .focused = focus && focus->active() && focus->hasKeyWindow(),
                     .thread = m_thread.has_value(),
                     .panel = m_timeline->members(),
                     .preview = ws.preview().has_value(),
                     .searching = searching,
                     .encrypted = m_timeline->encrypted(),
                     .gap = ws.missingHistory(m_room),
                     .receipt = feed == ws.feeds().cend() ? std::nullopt : feed->receipt});
    emit followChanged();
}

void RoomReading::threadSwitched(const std::optional<QString>& was)
{
    // Opening a thread from the main conversation remembers where its reader was.
    if (!was)
        m_return = m_follower.atEnd() || m_topKey.isEmpty() ? std::nullopt : std::optional(m_topKey);
    refilter();
    m_follower.stopFollowing();
    if (m_historyFailed) {
        m_historyFailed = false;
        emit historyChanged();
    }
    // A thread opens at its root; the main conversation comes back at the remembered bubble or its end.
    const std::optional<QString> target = m_thread ? m_thread : std::exchange(m_return, std::nullopt);
    const int row = target ? m_timeline->rows()->indexOf(*target) : -1;
    m_viewed = false;
    if (row < 0) {
        emit scrollToEnd();
        return;
    }
    m_topKey = *target;
    m_topAnchor = 0;
    emit scrollToRow(row, 0);
}

void RoomReading::countThread()
{
    QString banner;
    if (m_thread && m_timeline) {
        const auto& rows = m_timeline->rows()->rows();
        const auto bubbles = std::count_if(rows.cbegin(), rows.cend(), [](const TimelineRow& row) {
            return row.data->kind == TimelineRowData::Kind::Bubble;
        });
        banner = QStringLiteral("话题 · %1 条消息").arg(bubbles);
    }
    if (banner == m_threadBanner)
        return;
    m_threadBanner = banner;
    emit threadBannerChanged();
}

void RoomReading::closeThread()
{
    if (m_workspace && m_thread)
        m_workspace->switchThread(m_room, std::nullopt);
}

void RoomReading::refilter()
{
    m_refiltering = true;
    m_timeline->flush();
    m_refiltering = false;
}

void RoomReading::rowsArrived(int last)
{
    // New content lands at the end, above the rows of runs that have no message yet.
    const auto& rows = m_timeline->rows()->rows();
    for (qsizetype i = last + 1; i < rows.size(); ++i)
        if (rows.at(i).data->kind != TimelineRowData::Kind::Run)
            return;
    m_arrivedWithRows = true;
    arrived();
}

void RoomReading::arrived()
{
    if (!m_laidOut || m_refiltering)
        return;
    // Content the list may not follow leaves the reader where they are, also after the list was taken
    // to its end.
    if (!m_follower.arrived())
        emit holdTop();
    emit followChanged();
}

void RoomReading::rowsGrew(int last, const QList<int>& roles)
{
    if (roles.contains(TimelineRows::TextRole) || roles.contains(TimelineRows::RichTextRole))
        rowsArrived(last);
}

int RoomReading::lastBubble() const
{
    const auto& rows = m_timeline->rows()->rows();
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        if (rows.at(i).data->kind == TimelineRowData::Kind::Bubble)
            return int(i);
    return -1;
}

// ---- geometry

void RoomReading::laidOut()
{
    if (m_laidOut)
        return;
    m_laidOut = true;
    restoreSpot();
    takeInboxJump();
    gatesMoved();
}

void RoomReading::takeInboxJump()
{
    // A jump from the inbox into this room is taken once it is shown; one for another room waits.
    if (!m_laidOut || !m_workspace || !m_workspace->inboxJump() || m_workspace->inboxJump()->room != m_room)
        return;
    const QString event = m_workspace->inboxJump()->event;
    m_workspace->setInboxJump(std::nullopt);
    jump(event);
}

void RoomReading::viewport(double distanceBelow, int topRow, double topRowY, double topRowHeight,
                           double viewportHeight, bool historyAtTop, bool lastVisible)
{
    m_historyAtTop = historyAtTop;
    m_viewed = true;
    const bool wasEnd = m_follower.atEnd();
    m_follower.observe(distanceBelow, lastVisible);
    const auto& rows = m_timeline->rows()->rows();
    if (topRow >= 0 && topRow < rows.size()) {
        m_topKey = rows.at(topRow).key;
        m_topAnchor = readingAnchor(topRowY, topRowHeight, 0, viewportHeight);
    }
    if (wasEnd != m_follower.atEnd())
        gatesMoved();
    else
        emit followChanged();
}

bool RoomReading::searching() const
{
    return m_timeline && (m_timeline->searching() || !m_timeline->search().isEmpty());
}

std::optional<ReadingSpot> RoomReading::topSpot() const
{
    if (m_topKey.isEmpty() || m_topKey.startsWith(u"run:"))
        return std::nullopt;
    return ReadingSpot{m_topKey, m_topAnchor};
}

void RoomReading::saveSpot()
{
    // Before the list has shown anything since the last restore, the restored spot still holds.
    if (!m_workspace || !m_laidOut || !m_timeline || !m_viewed)
        return;
    // Leaving during a search keeps the spot from before it; the filtered list is no place to return to.
    if (searching())
        return;
    const QString key = threadKey();
    const std::optional<ReadingSpot> spot = m_follower.atEnd() ? std::nullopt : topSpot();
    m_workspace->editReading([&](QHash<QString, QHash<QString, ReadingSpot>>& reading) {
        if (!spot) {
            auto room = reading.find(m_room);
            if (room != reading.end()) {
                room->remove(key);
                if (room->isEmpty())
                    reading.erase(room);
            }
        } else {
            reading[m_room].insert(key, *spot);
        }
    });
}

void RoomReading::restoreSpot()
{
    const auto spots = m_workspace->reading().constFind(m_room);
    const std::optional<ReadingSpot> spot =
        spots != m_workspace->reading().cend() && spots->contains(threadKey()) ? std::optional(spots->value(threadKey()))
                                                                                 : std::nullopt;
    m_viewed = false;
    // A spot whose bubble is gone restores nothing: the room opens at its end.
    if (!spot || !showSpot(*spot))
        emit scrollToEnd();
}

bool RoomReading::showSpot(const ReadingSpot& spot)
{
    const int row = m_timeline->rows()->indexOf(spot.id);
    if (row < 0)
        return false;
    m_follower.stopFollowing();
    m_topKey = spot.id;
    m_topAnchor = spot.anchor;
    emit scrollToRow(row, spot.anchor);
    return true;
}

void RoomReading::previewMoved()
{
    const bool shown = m_workspace && m_workspace->preview().has_value();
    if (shown == std::exchange(m_previewShown, shown))
        return;
    if (shown) {
        // A preview opened at the end or over the search has nothing to keep: following or the search
        // decides where the list is once it closes.
        const std::optional<ReadingSpot> spot = topSpot();
        if (!m_follower.atEnd() && !searching() && spot)
            m_previewAnchor = std::pair(*spot, m_readingTarget);
        return;
    }
    const std::optional<std::pair<ReadingSpot, int>> kept = std::exchange(m_previewAnchor, std::nullopt);
    // A jump or a thread switch made while the preview was open has moved the reader on.
    if (kept && kept->second == m_readingTarget && selected() && !searching())
        showSpot(kept->first);
}

void RoomReading::attachmentMoved()
{
    const std::optional<QString> now = attachment();
    if (now == m_attachment)
        return;
    m_attachment = now;
    if (!m_timeline || searching())
        return;
    // The composer changes height with its attachment; the list keeps what the reader sees: at the end the
    // last bubble's bottom stays at the viewport's bottom.
    std::optional<ReadingSpot> spot = topSpot();
    if (m_follower.atEnd()) {
        const auto& rows = m_timeline->rows()->rows();
        const auto last = std::find_if(rows.crbegin(), rows.crend(), [](const TimelineRow& row) {
            return row.data->kind == TimelineRowData::Kind::Bubble;
        });
        spot = last == rows.crend() ? std::nullopt : std::optional(ReadingSpot{last->key, 1});
    }
    if (!spot)
        return;
    // Once the composer's new height is laid out.
    QTimer::singleShot(0, this, [this, spot = *spot] {
        if (!selected())
            return;
        const int row = m_timeline->rows()->indexOf(spot.id);
        if (row >= 0)
            emit scrollToRow(row, spot.anchor);
    });
}

void RoomReading::toLatest()
{
    // A place kept from before, such as a preview's, no longer applies.
    ++m_readingTarget;
    if (m_timeline)
        m_timeline->setBoundary(std::nullopt);
    m_follower.toLatest();
    // A scroll by keys just before ends here, so that the end is followed as it grows.
    m_scroll.detach();
    emit followChanged();
}

void RoomReading::page(int pages)
{
    m_scroll.wheel();
    emit scrollByPages(pages);
}

void RoomReading::toFirst()
{
    m_scroll.wheel();
    emit scrollToStart();
}

void RoomReading::reveal(int row, double anchor)
{
    if (!m_timeline || row < 0 || row >= m_timeline->rows()->rowCount())
        return;
    m_scroll.wheel();
    emit scrollToRow(row, anchor);
}

void RoomReading::holdPlace()
{
    m_follower.stopFollowing();
    emit followChanged();
    emit holdTop();
}

// ---- older history

bool RoomReading::historyShown() const
{
    if (!m_workspace)
        return false;
    const auto held = m_workspace->matrix().rooms.constFind(m_room);
    return held != m_workspace->matrix().rooms.cend() && held->previousBatch.has_value() && !held->historyExhausted
           && !searching();
}

QString RoomReading::historyLabel() const
{
    if (m_historyLoading)
        return QStringLiteral("加载中…");
    return m_historyFailed ? QStringLiteral("加载历史失败，点按重试") : QStringLiteral("加载更早消息");
}

void RoomReading::reachedTop()
{
    // After a failure only a tap loads again, so a list resting at its top does not retry forever.
    if (!m_historyFailed && m_laidOut)
        loadOlder();
}

void RoomReading::tapHistory()
{
    loadOlder();
}

QCoro::Task<> RoomReading::loadOlder()
{
    // A search shows no header, and a room still loading or missing a stretch has no page to go on from.
    if (m_historyLoading || !m_workspace || searching() || !m_workspace->hydrated().contains(m_room)
        || m_workspace->missingHistory(m_room) || !historyShown())
        co_return;
    m_historyLoading = true;
    m_historyFailed = false;
    emit historyChanged();
    QPointer<RoomReading> self(this);
    const int target = m_readingTarget;
    // Pages that show nothing in this view are passed over, and their failure shows on the header only.
    const bool ok = co_await m_workspace->older(m_room, m_thread, true, m_alive);
    if (!self)
        co_return;
    m_historyLoading = false;
    // A page that lands after the reader moved on says nothing about the view they now look at.
    if (selected() && m_readingTarget == target && !searching())
        m_historyFailed = !ok;
    emit historyChanged();
}

// ---- the history banner

QString RoomReading::bannerText() const
{
    // Only a gap or a failed load shows; a room loading as it opens shows nothing. While the sync fails
    // the shell's banner speaks instead.
    if (!m_workspace || m_workspace->syncError())
        return {};
    const bool failed = m_workspace->roomLoadErrors().contains(m_room);
    if (!failed && !m_workspace->missingHistory(m_room))
        return {};
    if (bannerBusy())
        return QStringLiteral("正在补齐历史消息…");
    return failed ? QStringLiteral("会话加载失败") : QStringLiteral("有一段消息尚未同步");
}

bool RoomReading::bannerBusy() const
{
    return m_workspace && m_workspace->hydrating().contains(m_room);
}

QString RoomReading::bannerTooltip() const
{
    return m_workspace ? m_workspace->roomLoadErrors().value(m_room) : QString();
}

bool RoomReading::bannerResync() const
{
    return !bannerText().isEmpty() && !bannerBusy();
}

void RoomReading::resync()
{
    if (m_workspace && bannerResync())
        m_workspace->loadState(m_room, m_alive);
}

// ---- jumps

void RoomReading::jump(const QString& event)
{
    const int generation = ++m_generation;
    ++m_readingTarget;
    emit jumpsChanged();
    if (m_failedJump) {
        m_failedJump.reset();
        emit jumpFailedChanged();
    }
    runJump(event, generation);
}

bool RoomReading::jumpFailed() const
{
    return m_failedJump && m_workspace && !m_workspace->syncError();
}

void RoomReading::retryJump()
{
    if (m_failedJump)
        jump(*m_failedJump);
}

void RoomReading::failJump(const QString& event)
{
    m_failedJump = event;
    emit jumpFailedChanged();
}

void RoomReading::closeJumpFailure()
{
    if (!m_failedJump)
        return;
    m_failedJump.reset();
    emit jumpFailedChanged();
}

QCoro::Task<> RoomReading::runJump(QString event, int generation)
{
    QPointer<RoomReading> self(this);
    // The bubble that shows the event: an edit shows inside the message it replaces.
    const auto bubbleOf = [this, &event]() -> std::optional<QString> {
        const auto held = m_workspace->matrix().rooms.constFind(m_room);
        const auto feed = m_workspace->feeds().constFind(m_room);
        if (held == m_workspace->matrix().rooms.cend() || feed == m_workspace->feeds().cend())
            return std::nullopt;
        return feed->root(event, *held);
    };
    std::optional<QString> bubble = bubbleOf();
    if (!bubble) {
        const bool found = co_await m_workspace->locate(m_room, event);
        // Only the newest jump lands, and only in the room it was made in.
        if (!self || !m_workspace || !m_timeline || generation != m_generation || !selected())
            co_return;
        bubble = found ? bubbleOf() : std::nullopt;
    }
    if (!bubble) {
        failJump(event);
        co_return;
    }
    land(*bubble);
}

void RoomReading::land(const QString& bubble)
{
    m_timeline->flush();
    // The search closes first: the message shows among all the others, and whether it belongs to an
    // open thread is told by the thread's rows, not by those the term left.
    if (searching()) {
        m_landing = true;
        m_timeline->closeSearch();
        m_landing = false;
        refilter();
    }
    // A thread stays open for its own messages and its root; a jump elsewhere leaves it first.
    if (m_thread && m_timeline->rows()->indexOf(bubble) < 0) {
        m_workspace->switchThread(m_room, std::nullopt);
        refilter();
    }
    const int row = m_timeline->rows()->indexOf(bubble);
    if (row < 0) {
        failJump(bubble);
        return;
    }
    m_follower.stopFollowing();
    m_timeline->setAnchor(bubble);
    m_timeline->flush();
    emit centreRow(row);
    emit followChanged();
}

// ---- search

void RoomReading::searchMoved()
{
    const QString term = m_timeline->search();
    if (m_search)
        m_search->cancel();
    const auto search = std::make_shared<NBCore::Cancellation>();
    m_search = search;
    m_searchWait.reset();
    // The hits of the term before go at once: none of them may be chosen for this one.
    showSearchResult({}, {});
    if (term.isEmpty())
        return;
    // One request for the term once typing pauses; the term goes as typed, spaces included.
    const auto clock = m_workspace->clock();
    m_searchWait = clock->singleShot(clock->now().addMSecs(searchWaitMilliseconds),
                                     [this, term, search] { runSearch(term, search); });
}

QCoro::Task<> RoomReading::runSearch(QString term, std::shared_ptr<NBCore::Cancellation> search)
{
    if (!m_workspace)
        co_return;
    const std::optional<NBCore::AccountSession> account = m_workspace->session();
    if (!account)
        co_return;
    QPointer<RoomReading> self(this);
    std::optional<QList<NBCore::MatrixEvent>> found;
    try {
        found = co_await RequestHelpers::search(m_workspace->api(), *account, m_room, term, search);
    } catch (const std::exception&) {
    }
    // The answer belongs to this term, this room and this account only.
    if (!self || !m_workspace || search->cancelled() || !selected())
        co_return;
    const std::optional<NBCore::AccountSession> now = m_workspace->session();
    if (!now || now->id() != account->id())
        co_return;
    if (!found) {
        showSearchResult(QStringLiteral("服务端检索不可用，仅搜索已加载消息"), {});
        co_return;
    }
    QVariantList hits;
    for (const NBCore::MatrixEvent& event : *found) {
        QString text = FeedContent::text(event.content(), u"body").simplified();
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(event.timestamp()));
        hits.append(QVariantMap{{QStringLiteral("event"), event.replacementID().value_or(event.event_id().value_or(QString()))},
                                {QStringLiteral("text"), text},
                                {QStringLiteral("date"), NBCore::DisplayFormat::date(at.toLocalTime().date())}});
    }
    showSearchResult(QStringLiteral("服务端最近 %1 条 · 下方为已加载消息").arg(found->size()), hits);
}

void RoomReading::showSearchResult(QString hint, QVariantList hits)
{
    if (hint == m_searchHint && hits == m_searchHits)
        return;
    m_searchHint = std::move(hint);
    m_searchHits = std::move(hits);
    emit searchResultsChanged();
}

void RoomReading::openHit(const QString& event)
{
    jump(event);
}

void RoomReading::searchingMoved()
{
    if (m_timeline->searching()) {
        m_searchStart = m_follower.atEnd()      ? SearchStart::End
                        : !m_topKey.isEmpty() ? SearchStart::Spot
                                              : SearchStart::Nowhere;
        m_searchStartKey = m_topKey;
        gatesMoved();
        return;
    }
    refilter();
    gatesMoved();
    if (m_landing)
        return;
    // Closing returns to where the reader was: the end, the bubble at the top (its top at the viewport's
    // top), or nowhere else.
    const int row = m_timeline->rows()->indexOf(m_searchStartKey);
    if (m_searchStart == SearchStart::End)
        emit scrollToEnd();
    else if (m_searchStart == SearchStart::Spot && row >= 0)
        emit scrollToRow(row, 0);
    if (m_timeline->canWrite())
        emit composerFocusRequested();
}

} // namespace Nembra
