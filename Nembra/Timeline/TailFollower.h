#pragma once

#include <QString>

#include <functional>

namespace Nembra {

// Where a saved reading spot puts its bubble: the viewport's top lies at rowTop + anchor·(H − V), with H
// the bubble's height and V the viewport's. 0 puts the bubble's top at the viewport's top, 0.5 centres it;
// the anchor is not clamped, so a bubble partly above or below the viewport keeps its place as well.
double readingAnchor(double rowTop, double rowHeight, double viewportTop, double viewportHeight);
double viewportTopAt(double rowTop, double rowHeight, double viewportHeight, double anchor);

// Keeps the list at its newest end while the reader is there, and leaves them alone once they scroll
// away. The distance from the viewport's bottom to the content's end is observed after every change of
// geometry, so a growing answer and a resized window are followed alike.
class TailFollower {
public:
    // How close to the content's end the viewport's bottom counts as being at the end.
    static constexpr double endSlack = 15;

    explicit TailFollower(std::function<void()> scrollToEnd) : m_scrollToEnd(std::move(scrollToEnd)) {}

    // lastVisible: the viewport reaches the bottom of the last bubble's row, so runs' rows below it may
    // still be out of view.
    void observe(double distanceBelow, bool lastVisible = false);
    void setScrolling(bool scrolling);
    void setSearching(bool searching) { m_searching = searching; }
    void setThread(bool thread) { m_thread = thread; }
    void setPreview(bool preview) { m_preview = preview; }
    void setSelected(bool selected) { m_selected = selected; }
    // Content arrived at the end; false when the list is not to follow it.
    bool arrived();
    // The reader asks for the newest message.
    void toLatest();
    // Stops following for a jump or a restored spot.
    void stopFollowing() { m_following = false; }

    bool atEnd() const { return m_atEnd; }
    bool following() const { return m_following; }
    bool newMessages() const { return m_newMessages; }
    // The button that brings the reader back to the end.
    bool latestShown() const { return !m_atEnd && !m_searching && !m_thread; }
    QString latestLabel() const { return m_newMessages ? QStringLiteral("新消息") : QStringLiteral("回到最新"); }

private:
    bool mayFollow() const { return !m_scrolling && !m_searching && !m_thread && !m_preview && m_selected; }

    std::function<void()> m_scrollToEnd;
    // A room opens counting as being at its end, so it shows no latest button until the list says more.
    bool m_atEnd = true;
    bool m_following = false;
    bool m_scrolling = false;
    bool m_newMessages = false;
    bool m_searching = false;
    bool m_thread = false;
    bool m_preview = false;
    bool m_selected = true;
};

} // namespace Nembra
