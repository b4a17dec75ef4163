#include "Nembra/AgentCards/ChatLookups.h"

#include "Nembra/Feed/JSONDisplay.h"
#include "Nembra/Feed/MessageContent.h"

namespace Nembra {

TaskRecordIndex::TaskRecordIndex(QList<WorkItemRecord> records) : m_records(std::move(records))
{
    m_byKey.reserve(m_records.size());
    for (qsizetype i = 0; i < m_records.size(); ++i)
        m_byKey[m_records[i].key()].append(i);
}

QList<const WorkItemRecord*> TaskRecordIndex::withKey(const QString& key) const
{
    QList<const WorkItemRecord*> found;
    for (qsizetype i : m_byKey.value(key))
        found.append(&m_records[i]);
    return found;
}

namespace ChatLookups {

namespace {

using Records = QList<const WorkItemRecord*>;

std::optional<WorkItemRecord> unique(const Records& records)
{
    if (records.size() != 1)
        return std::nullopt;
    return *records.first();
}

template <typename Keep>
Records filtered(const Records& records, Keep keep)
{
    Records kept;
    for (const WorkItemRecord* record : records)
        if (keep(*record))
            kept.append(record);
    return kept;
}

bool inRoom(const WorkItemRecord& record, const QString& room)
{
    return record.room() == room || record.sourceRoom() == room;
}

bool hexDigest(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

} // namespace

std::optional<WorkItemRecord> task(const CollaborationLink& link, const TaskRecordIndex& index)
{
    return unique(filtered(index.withKey(link.key), [&](const WorkItemRecord& r) { return r.room() == link.room; }));
}

std::optional<WorkItemRecord> linkedTask(const NBCore::ChatMessage& message, const QString& room,
                                         const TaskRecordIndex& index)
{
    if (const auto assignment = FeedContent::assignment(message)) {
        const QString main = FeedContent::text(*assignment, u"main_task_id");
        const QString project = FeedContent::text(*assignment, u"project_id");
        return unique(filtered(index.withKey(FeedContent::text(*assignment, u"task_id")), [&](const WorkItemRecord& r) {
            return (main.isEmpty() || r.root() == main) && (project.isEmpty() || r.project() == project) &&
                   inRoom(r, room);
        }));
    }
    if (!message.content().contains(u"dir.iruzud.task_artifact"))
        if (const auto link = FeedContent::collaboration(message))
            return task(*link, index);
    const auto mentioned = FeedContent::mentionedTask(message);
    if (!mentioned)
        return std::nullopt;
    const Records byKey = index.withKey(*mentioned);
    const Records here = filtered(byKey, [&](const WorkItemRecord& r) { return inRoom(r, room); });
    if (const auto artifact = FeedContent::taskArtifact(message)) {
        const QString team = FeedContent::text(*artifact, u"team");
        return unique(filtered(here, [&](const WorkItemRecord& r) { return team.isEmpty() || r.team() == team; }));
    }
    if (here.size() == 1)
        return *here.first();
    return unique(byKey);
}

std::optional<WorkFile> chatFile(const NBCore::ChatMessage& message, const QString& room,
                                 const TaskRecordIndex& index, const QSet<QString>& agents)
{
    std::optional<WorkFile> media = FeedContent::media(message);
    const auto artifact = FeedContent::taskArtifact(message);
    if (!artifact || !agents.contains(message.sender()))
        return media;
    const auto record = linkedTask(message, room, index);
    const QString name = FeedContent::text(*artifact, u"name");
    if (!record || record->workflowNode() || !WorkFile::safePath(name).has_value() ||
        !hexDigest(FeedContent::text(*artifact, u"artifactId")) || !hexDigest(FeedContent::text(*artifact, u"version")))
        return media;

    const auto output = [&] {
        const NBCore::JSONValue* size = artifact->find(u"size");
        return WorkFile{.source = WorkFile::Task{*record, *artifact},
                        .path = name,
                        .size = size ? JSONDisplay::bytes(*size) : (media ? media->size : 0)};
    };
    if (artifact->isTrue(u"sensitive")) {
        if (FeedContent::text(*artifact, u"team").isEmpty())
            return std::nullopt;
        return output();
    }
    const bool published = FeedContent::text(*artifact, u"kind") == u"output" &&
                           FeedContent::text(message.content(), u"msgtype") == u"m.file" && media &&
                           media->name() == name.section(u'/', -1);
    return published ? std::optional(output()) : media;
}

} // namespace ChatLookups

} // namespace Nembra
