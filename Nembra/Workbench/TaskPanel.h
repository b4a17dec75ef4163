#pragma once

#include "Nembra/Dashboard/WorkFile.h"
#include "Nembra/Dashboard/WorkItemRecord.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>

namespace Nembra {

class Workspace;

// The state of one task's detail panel: the room's permission record, the task's detail, metadata and
// output files, one line per failed step of loading, and what the overview and events tabs show.
// Loads may overlap ("重试", a changed record, "刷新详情"): each carries a generation, and after every
// wait a load writes only while it is the newest, the panel exists and the same account is signed in.
class TaskPanel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QStringList errors READ errors NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(QVariantList events READ events NOTIFY changed)
    Q_PROPERTY(bool traceShown READ traceShown NOTIFY changed)
    // "rows" once a trace has loaded, else "error" after a failure, else "loading".
    Q_PROPERTY(QString traceState READ traceState NOTIFY traceChanged)
    Q_PROPERTY(QVariantList traceRows READ traceRows NOTIFY traceChanged)
    Q_PROPERTY(QString traceError READ traceError NOTIFY traceChanged)
    Q_PROPERTY(bool roomShown READ roomShown NOTIFY changed)
    Q_PROPERTY(bool sourceShown READ sourceShown NOTIFY changed)
    Q_PROPERTY(QString sourceLabel READ sourceLabel NOTIFY changed)

public:
    TaskPanel(Workspace* workspace, WorkItemRecord item, QObject* parent = nullptr);

    const WorkItemRecord& item() const { return m_item; }
    // A new version of the record; its status, room or archive state changing loads the panel again.
    void setItem(WorkItemRecord item);

    QString title() const;
    const QStringList& errors() const { return m_errors; }
    bool loading() const { return m_loading; }
    const NBCore::JSONObject& detail() const { return m_detail; }
    const NBCore::JSONObject& meta() const { return m_meta; }
    const NBCore::JSONObject& permissions() const { return m_permissions; }
    const QList<WorkFile>& files() const { return m_files; }
    // The overview's sections in order, each a map with its "kind" ("progress", "line", "description",
    // "notice", "next", "result", "files", "node") and its texts; the Markdown of the description and
    // of the result summary also as the rows of a Markdown document ("rows").
    QVariantList sections() const;
    // The history of the task's metadata, by (seq, ts): a title of action and actor, and a detail line.
    QVariantList events() const;

    // The "Trace" group of the events tab, which a project summary lacks; it loads each time it is shown.
    bool traceShown() const { return !m_item.projectSummary(); }
    QString traceState() const;
    // Per trace: its title (task id and observation count) and its whole object as JSON.
    QVariantList traceRows() const;
    QString traceError() const { return m_traceError.value_or(QString()); }
    const std::optional<NBCore::JSONObject>& trace() const { return m_trace; }
    // Loads the traces; a failure keeps an earlier trace shown, an overtaken load writes nothing.
    Q_INVOKABLE void loadTrace();

    // The room's permission record says it is archived, or else the workspace lists it as archived.
    bool archived() const;
    // The tasks whose cancellation the actions menu offers: none in an archived room; for a project
    // summary its cancellable workflow nodes in rooms still open; else the task itself once its loaded
    // detail allows it.
    QList<WorkItemRecord> targets() const;
    // The task's room: its record's, else the detail's "roomId".
    QString taskRoom() const;
    // The room the task came from, and the message there that started it.
    QString sourceRoom() const;
    QString sourceEvent() const;
    // The buttons that enter those rooms show only for listed rooms, the task room never when archived.
    bool roomShown() const;
    bool sourceShown() const;
    QString sourceLabel() const;
    Q_INVOKABLE void enterRoom();
    // Opens the source room and, once it is selected, jumps to the source message.
    Q_INVOKABLE void enterSource();

    // Loads everything again; what an older load still brings is dropped.
    Q_INVOKABLE void retry();
    // The same load, for a caller that waits until it has finished.
    QCoro::Task<> reload();
    // A link in the description: https, http and mailto open outside, a collaboration link its room.
    Q_INVOKABLE void openLink(const QString& link);
    Q_INVOKABLE void openNode(const QString& id);
    Q_INVOKABLE void openFile(int index);

signals:
    void changed();
    void traceChanged();

private:
    QCoro::Task<> load();
    QCoro::Task<> fetchTrace();
    // Whether the load of `generation` for `account` may still write.
    bool current(quint64 generation, const QUuid& account) const;
    QString loadKey() const;
    QList<WorkItemRecord> related() const;
    bool listed(const QString& room) const;

    QPointer<Workspace> m_workspace;
    WorkItemRecord m_item;
    QString m_loadKey;
    quint64 m_generation = 0;
    bool m_loading = false;
    QStringList m_errors;
    NBCore::JSONObject m_detail;
    NBCore::JSONObject m_meta;
    NBCore::JSONObject m_permissions;
    QList<WorkFile> m_files;
    quint64 m_traceGeneration = 0;
    std::optional<NBCore::JSONObject> m_trace;
    std::optional<QString> m_traceError;
    // The long lists as QML reads them, several times a frame: worked out once per change.
    mutable std::optional<QVariantList> m_eventRows;
    mutable std::optional<QVariantList> m_traceRows;
};

} // namespace Nembra
