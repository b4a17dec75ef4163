#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace Nembra {

// Awaiting it runs the work on the queue and resumes the caller on its own thread with the result. The
// work must not throw: it runs where nobody could catch it, so it reports failure in its result.
template <typename T>
class QueuedWork {
public:
    QueuedWork(QThreadPool& queue, std::function<T()> work) : m_queue(queue), m_work(std::move(work)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // The awaiter lives in the suspended caller's frame until it resumes, so the queue may use it.
        m_queue.start([this, waiting] {
            m_result.emplace(m_work());
            QMetaObject::invokeMethod(m_context.get(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        });
    }
    T await_resume() { return std::move(*m_result); }

private:
    QThreadPool& m_queue;
    std::function<T()> m_work;
    std::optional<T> m_result;
    // Lives in the caller's thread: the resumption is delivered there. A caller that ends right after
    // resuming takes this awaiter with it while the resuming event is still being delivered to the
    // context, so the context is deleted only after that event.
    struct LaterDeleter {
        void operator()(QObject* context) const { context->deleteLater(); }
    };
    std::unique_ptr<QObject, LaterDeleter> m_context{new QObject};
};

// Lets go of a value away from the interface thread: when this is the last hold on a room's events or
// feed, freeing them would hold up the frame.
template <typename Value>
void releaseAside(Value value)
{
    auto held = std::make_shared<Value>(std::move(value));
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

} // namespace Nembra
