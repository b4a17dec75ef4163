#pragma once

#include "Nembra/Library/WorkFile.h"
#include "Nembra/Workbench/WorkItemRecord.h"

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
    // "notice", "next", "result", "files", "node") and its texts.
    QVariantList sections() const;
    // The task's history, newest first: label, time text, actor and note.
    QVariantList events() const;

    // The room's permission record says it is archived, or else the workspace lists it as archived.
    bool archived() const;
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
    Q_INVOKABLE void openNode(const QString& id);
    Q_INVOKABLE void openFile(int index);

signals:
    void changed();

private:
    QCoro::Task<> load();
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
};

} // namespace Nembra
