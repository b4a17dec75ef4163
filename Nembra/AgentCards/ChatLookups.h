#pragma once

#include "NBCore/Matrix/ChatMessage.h"
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Dashboard/WorkFile.h"
#include "Nembra/Dashboard/WorkItemRecord.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>
#include <span>

namespace Nembra {

// The task records indexed by key, built once per change of the task rows so that the lookups of every
// shown message need no scan and make no list of their own.
class TaskRecordIndex {
public:
    explicit TaskRecordIndex(QList<WorkItemRecord> records);
    // The index points into its own records.
    TaskRecordIndex(const TaskRecordIndex&) = delete;
    TaskRecordIndex& operator=(const TaskRecordIndex&) = delete;

    // The records of that key, in list order.
    std::span<const WorkItemRecord* const> withKey(const QString& key) const;
    const QList<WorkItemRecord>& records() const { return m_records; }

private:
    QList<WorkItemRecord> m_records;
    // The records grouped by key, each group in list order, and where each key's group starts and how
    // long it is.
    QList<const WorkItemRecord*> m_grouped;
    QHash<QString, std::pair<qsizetype, qsizetype>> m_groups;
};

// The lookups from a chat message to the deployment's task records and files. A lookup that filters
// the records gives a record only when exactly one qualifies.
namespace ChatLookups {

// The task a message shown in `room` is about.
std::optional<WorkItemRecord> linkedTask(const NBCore::ChatMessage& message, const QString& room,
                                         const TaskRecordIndex& index);
// The task a collaboration link names: key and room; the source room is not considered.
std::optional<WorkItemRecord> task(const CollaborationLink& link, const TaskRecordIndex& index);
// The file a message offers: a task output when the message's artifact qualifies, else its media.
std::optional<WorkFile> chatFile(const NBCore::ChatMessage& message, const QString& room,
                                 const TaskRecordIndex& index, const QSet<QString>& agents);

} // namespace ChatLookups

} // namespace Nembra
