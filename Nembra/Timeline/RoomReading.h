#pragma once

#include "Nembra/Timeline/MarkReadScheduler.h"
#include "Nembra/Workspace/ReadingSpot.h"
#include "Nembra/Timeline/ScrollDebouncer.h"
#include "Nembra/Timeline/TailFollower.h"
#include "Nembra/Requests/ConnectionToken.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <optional>

namespace Nembra {

class RoomTimeline;
class Workspace;

// How the reader moves through one open room: following the end, the reading position per thread, the
// read marker, older history, jumps to a message and the history banner. The list's adapter reports the
// geometry and the user's scrolling; what the list must do comes back as one-shot intents.
class RoomReading : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool latestShown READ latestShown NOTIFY followChanged)
    Q_PROPERTY(QString latestLabel READ latestLabel NOTIFY followChanged)
    Q_PROPERTY(bool userScrolling READ userScrolling NOTIFY followChanged)
    Q_PROPERTY(bool following READ following NOTIFY followChanged)
    Q_PROPERTY(bool historyShown READ historyShown NOTIFY historyChanged)
    Q_PROPERTY(bool historyLoading READ historyLoading NOTIFY historyChanged)
    Q_PROPERTY(bool historyFailed READ historyFailed NOTIFY historyChanged)
    Q_PROPERTY(QString historyLabel READ historyLabel NOTIFY historyChanged)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerTooltip READ bannerTooltip NOTIFY bannerChanged)
    Q_PROPERTY(bool bannerResync READ bannerResync NOTIFY bannerChanged)
    Q_PROPERTY(bool bannerBusy READ bannerBusy NOTIFY bannerChanged)
    Q_PROPERTY(bool jumpFailed READ jumpFailed NOTIFY jumpFailedChanged)
    Q_PROPERTY(int jumps READ jumps NOTIFY jumpsChanged)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY searchResultsChanged)
    Q_PROPERTY(QVariantList searchHits READ searchHits NOTIFY searchResultsChanged)
    Q_PROPERTY(QString threadBanner READ threadBanner NOTIFY threadBannerChanged)

public:
    static constexpr int searchWaitMilliseconds = 350;

    RoomReading(Workspace* workspace, RoomTimeline* timeline);
    ~RoomReading() override;

    bool latestShown() const { return m_follower.latestShown(); }
    QString latestLabel() const { return m_follower.latestLabel(); }
    bool userScrolling() const { return m_scroll.scrolling(); }
    bool atEnd() const { return m_follower.atEnd(); }
    bool following() const { return m_follower.following(); }
    bool historyShown() const;
    bool historyLoading() const { return m_historyLoading; }
    bool historyFailed() const { return m_historyFailed; }
    QString historyLabel() const;
    QString bannerText() const;
    QString bannerTooltip() const;
    bool bannerResync() const;
    // The banner's load runs: a progress indicator instead of the resync button.
    bool bannerBusy() const;
    // A failed jump, unless the shell's sync-error banner speaks already.
    bool jumpFailed() const;
    // Jumps started, for tests and the benchmark.
    int jumps() const { return m_generation; }
    // The server's answer to the search term, over the loaded messages the list filters.
    QString searchHint() const { return m_searchHint; }
    // Each hit: "event" (the message to jump to), "text" (one plain line) and "date".
    QVariantList searchHits() const { return m_searchHits; }
    // While a thread is open: "话题 · " and the number of bubbles the list shows; empty otherwise.
    QString threadBanner() const { return m_threadBanner; }

    // ---- what the list's adapter reports

    // The rows are laid out for the first time: the room opens at its saved spot or at its end.
    Q_INVOKABLE void laidOut();
    // After every change of geometry: the distance from the viewport's bottom to the content's end, and
    // the row cut by the viewport's top edge with its top and height, in the viewport's coordinates,
    // whether the history header is in view at the top, and whether the viewport reaches the bottom of the
    // last bubble's row.
    Q_INVOKABLE void viewport(double distanceBelow, int topRow, double topRowY, double topRowHeight,
                              double viewportHeight, bool historyAtTop, bool lastVisible = false);
    // The row of the last bubble, or -1: rows of runs may follow it.
    Q_INVOKABLE int lastBubble() const;
    Q_INVOKABLE void wheel() { m_scroll.wheel(); }
    Q_INVOKABLE void setMoving(bool moving) { m_scroll.setMoving(moving); }
    // The list left its window or goes away.
    Q_INVOKABLE void detach() { m_scroll.detach(); }
    // The history header came into view.
    Q_INVOKABLE void reachedTop();

    // ---- what the reader asks for

    Q_INVOKABLE void toLatest();
    // The keys scroll as the user's hand does, like a wheel, so following stops and the history header
    // reached at the top loads older messages once they rest: by whole viewports (negative: towards older
    // messages), to the top of what is loaded, or just far enough to show the row the focus moved to, at
    // the viewport's top (anchor 0) or bottom (anchor 1).
    Q_INVOKABLE void page(int pages);
    Q_INVOKABLE void toFirst();
    Q_INVOKABLE void reveal(int row, double anchor);
    // Stops following the end and keeps the row at the viewport's top where it is, as content below
    // grows because the reader opened it.
    void holdPlace();
    Q_INVOKABLE void tapHistory();
    Q_INVOKABLE void jump(const QString& event);
    Q_INVOKABLE void retryJump();
    // A message that could not be found for the reader: the failure banner offers to try again.
    void failJump(const QString& event);
    Q_INVOKABLE void closeJumpFailure();
    Q_INVOKABLE void resync();
    // A server hit was chosen.
    Q_INVOKABLE void openHit(const QString& event);
    // "返回会话": back to the main conversation.
    Q_INVOKABLE void closeThread();

signals:
    void followChanged();
    void historyChanged();
    void bannerChanged();
    void jumpFailedChanged();
    void jumpsChanged();
    void searchResultsChanged();
    void threadBannerChanged();
    // The search closed where the user may post: the composer may take the keyboard.
    void composerFocusRequested();
    // Intents for the list.
    void scrollToEnd();
    void scrollToRow(int row, double anchor);
    void centreRow(int row);
    void scrollByPages(int pages);
    void scrollToStart();
    // Keep the row at the viewport's top where it is now, whatever grows below it.
    void holdTop();

private:
    QCoro::Task<> loadOlder();
    QCoro::Task<> runJump(QString event, int generation);
    QCoro::Task<> runSearch(QString term, std::shared_ptr<NBCore::Cancellation> search);
    void searchMoved();
    void searchingMoved();
    void showSearchResult(QString hint, QVariantList hits);
    void land(const QString& bubble);
    std::optional<QString> thread() const;
    // The name of the draft's attachment.
    std::optional<QString> attachment() const;
    QString threadKey() const;
    bool selected() const;
    void gatesMoved();
    void takeInboxJump();
    void rowsArrived(int last);
    // New content: followed at the end, announced elsewhere.
    void arrived();
    // A row showed more: streamed text, an edit.
    void rowsGrew(int last, const QList<int>& roles);
    // Brings the rows up to date for another view of the room (a thread, the search): rows it brings back
    // are no new messages.
    void refilter();
    bool searching() const;
    // The bubble cut by the viewport's top edge and where the edge lies on it; none at a run's row.
    std::optional<ReadingSpot> topSpot() const;
    void saveSpot();
    void restoreSpot();
    // Puts a bubble back where a spot says; false when the bubble is not shown.
    bool showSpot(const ReadingSpot& spot);
    void previewMoved();
    void attachmentMoved();
    void threadSwitched(const std::optional<QString>& was);
    void countThread();

    QPointer<Workspace> m_workspace;
    QPointer<RoomTimeline> m_timeline;
    QString m_room;
    ScrollDebouncer m_scroll;
    TailFollower m_follower;
    MarkReadScheduler m_marker;
    std::shared_ptr<ConnectionToken> m_alive;
    bool m_laidOut = false;
    bool m_refiltering = false;
    // New content reached the rows since they were last built.
    bool m_arrivedWithRows = false;
    // A jump is closing the search: the list goes to the jump's target, not back to the search's start.
    bool m_landing = false;
    bool m_historyAtTop = false;
    // The list reported its geometry since the last restore.
    bool m_viewed = false;
    // The thread the list shows.
    std::optional<QString> m_thread;
    // The bubble that was at the top when a thread opened from the middle of the main conversation.
    std::optional<QString> m_return;
    QString m_threadBanner;
    // The row at the viewport's top and where the viewport's top lies on it.
    QString m_topKey;
    double m_topAnchor = 0;
    bool m_historyLoading = false;
    bool m_historyFailed = false;
    int m_generation = 0;
    // Taken anew by every jump and every switch of thread: a place kept from before either is stale.
    int m_readingTarget = 0;
    bool m_previewShown = false;
    // Where the reader was when a file preview opened, and the reading target it belongs to.
    std::optional<std::pair<ReadingSpot, int>> m_previewAnchor;
    std::optional<QString> m_attachment;
    std::optional<QString> m_failedJump;
    // The search: its debounce, the handle that aborts the request of an older term, its result and
    // where it began.
    std::unique_ptr<QObject> m_searchWait;
    std::shared_ptr<NBCore::Cancellation> m_search;
    QString m_searchHint;
    QVariantList m_searchHits;
    enum class SearchStart { End, Spot, Nowhere };
    SearchStart m_searchStart = SearchStart::Nowhere;
    QString m_searchStartKey;
};

} // namespace Nembra
