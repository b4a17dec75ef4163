#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

namespace Nembra {

class Workspace;

// The header's short notice in an assistant chat that tasks were just created from it. Tasks created
// before the room was entered are never announced; each task is taken up once, and tasks that arrive while
// the notice may not show (a thread or the search is open) are taken up without being announced. The
// notice retires itself 6 seconds after its last change.
class NewTaskNotice : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList titles READ titles NOTIFY titlesChanged)
    Q_PROPERTY(QString text READ text NOTIFY titlesChanged)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY titlesChanged)
    // How long the last change should take to show, in milliseconds: 520 for an arrival, 150 when the
    // notice retires itself, 0 after a press.
    Q_PROPERTY(int transition READ transition NOTIFY titlesChanged)

public:
    static constexpr qint64 shownFor = 6'000;

    // `hidden` tells whether announcements are held back now.
    NewTaskNotice(Workspace* workspace, QString room, bool assistant, std::function<bool()> hidden,
                  QObject* parent = nullptr);
    ~NewTaskNotice() override;

    const QStringList& titles() const { return m_titles; }
    QString text() const;
    QString tooltip() const { return m_titles.value(0); }
    int transition() const { return m_transition; }

    // The notice goes at once, as a press on it or on the task button asks.
    Q_INVOKABLE void dismiss();

signals:
    void titlesChanged();

private:
    void detect();
    // Shows the titles, and retires them in 6 seconds unless they change before.
    void show(QStringList titles, int transition);
    void retire();
    void set(QStringList titles, int transition);

    QPointer<Workspace> m_workspace;
    QString m_room;
    bool m_assistant;
    std::function<bool()> m_hidden;
    QDateTime m_enteredAt;
    // Every task taken up so far, announced or not.
    QSet<QString> m_noticed;
    QStringList m_titles;
    int m_transition = 0;
    std::unique_ptr<QObject> m_retirement;
};

} // namespace Nembra
