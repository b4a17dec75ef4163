#pragma once

#include <QObject>

namespace NBCore {

// The handle by which work stops a request it no longer wants. Passed with a request (HTTPRequest,
// APIClient::request), it aborts the transfer the moment it is cancelled: the connection is closed, the
// request fails with NetworkError::Cancelled and whatever arrived of its reply is dropped. Cancelling
// is final. Lives in, and is used from, the thread of the requests it stops.
class Cancellation : public QObject {
    Q_OBJECT
public:
    bool cancelled() const { return m_cancelled; }
    void cancel();

signals:
    // Emitted once, by the first cancel().
    void cancelledChanged();

private:
    bool m_cancelled = false;
};

} // namespace NBCore
