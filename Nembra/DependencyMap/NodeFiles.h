#pragma once

#include "Nembra/Dashboard/WorkFile.h"
#include "Nembra/Dashboard/WorkItemRecord.h"
#include "Nembra/Requests/ConnectionToken.h"
#include "Nembra/Workspace/KeyedListModel.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <QCoro/QCoroTask>

#include <memory>

namespace Nembra {

class Workspace;

// The output files of one or more map nodes, listed one task after another: per task its reload line
// when its listing failed, its title above its files when there are several tasks, then its files.
// A new list of task ids starts over; a result for another account is dropped.
class NodeFiles : public KeyedListModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY stateChanged)

public:
    enum Role { KindRole = Qt::UserRole + 1, TextRole, TaskRole, NameRole, DetailRole, IconRole, PathRole, LabelRole };
    Q_ENUM(Role)

    struct Row {
        QString key;
        // "reload", "title" or "file".
        QString kind;
        QString text;
        QString task;
        QString name;
        QString detail;
        QString icon;
        QString path;
        QString label;
        int file = -1;
        bool operator==(const Row&) const = default;
        static QList<int> changedRoles(const Row& old, const Row& next);
    };

    explicit NodeFiles(Workspace* workspace, QObject* parent = nullptr);
    ~NodeFiles() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QList<Row>& rows() const { return m_rows.rows; }

    bool loading() const { return m_loading; }
    // Settled with no files and no failures: "暂无节点产物".
    bool empty() const;

    // Lists these tasks' files, unless the same ids are listed already.
    void setTasks(const QList<WorkItemRecord>& tasks);
    // Lists one task again; its reload line gives way to its files when that succeeds.
    Q_INVOKABLE void reload(const QString& task);
    // Opens the file of a file row in the preview.
    Q_INVOKABLE void open(int row);

signals:
    void stateChanged();

private:
    QCoro::Task<> loadAll(QList<WorkItemRecord> tasks, std::shared_ptr<ConnectionToken> token);
    QCoro::Task<> load(WorkItemRecord task, std::shared_ptr<ConnectionToken> token);
    void publish();

    QPointer<Workspace> m_workspace;
    QList<WorkItemRecord> m_tasks;
    QStringList m_ids;
    std::shared_ptr<ConnectionToken> m_token;
    bool m_loading = false;
    QHash<QString, QList<WorkFile>> m_files;
    QSet<QString> m_failed;
    KeyedRows<Row> m_rows;
};

} // namespace Nembra
