#pragma once

#include <QObject>

class QSocketNotifier;

namespace Nembra {

// Turns SIGTERM and SIGINT into QCoreApplication::quit(), so that a process ended by a signal shuts
// down as after its window's close (pending cache writes done) instead of dying at once. The handler
// only writes a byte to a pipe; the quit happens on the event loop. One per process.
class QuitOnSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitOnSignals(QObject* parent = nullptr);
    ~QuitOnSignals() override;

private:
    static void handle(int signal);

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace Nembra
