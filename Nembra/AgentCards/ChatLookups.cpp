/*
 * Finds the task record and the file behind a chat message. TaskRecordIndex groups the records by
 * key once; linkedTask takes a key from the message, fetches that group with withKey and narrows
 * it by room and other fields. chatFile builds on linkedTask and offers either a task output or
 * the message's own media. Ambiguity counts as no match: uniqueWhere gives nothing when two
 * records fit.
 */
#include "Nembra/AgentCards/ChatLookups.h"

#include "Nembra/Content/JSONDisplay.h"
#include "Nembra/Feed/MessageContent.h"

namespace Nembra {

TaskRecordIndex::TaskRecordIndex(QList<WorkItemRecord> records) : m_records(std::move(records))
{
    const qsizetype count = m_records.size();
    QList<QString> keys;
    keys.reserve(count);
    m_groups.reserve(count);
    for (const WorkItemRecord& record : std::as_const(m_records)) {
        keys.append(record.key());
        ++m_groups[keys.constLast()].second;
    }
    // Turns the counts into start offsets and sets length back to 0 as the write cursor of the
    // loop below. Keys A, B, A count 2 and 1; if the hash visits A first, A starts at 0 and B at
    // 2, and the grouped order is records 0, 2, 1.
    qsizetype start = 0;
    for (auto& [first, length] : m_groups) {
        first = start;
        start += length;
        length = 0;
    }
    m_grouped.resize(count);
    for (qsizetype i = 0; i < count; ++i) {
        auto& [first, length] = m_groups[keys[i]];
        // These pointers hold because m_records does not change after this; at() reads without
        // detaching the list.
        m_grouped[first + length++] = &m_records.at(i);
    }
}

std::span<const WorkItemRecord* const> TaskRecordIndex::withKey(const QString& key) const
{
    const auto group = m_groups.constFind(key);
    if (group == m_groups.cend())
        return {};
    return std::span(m_grouped.constData() + group->first, size_t(group->second));
}

namespace ChatLookups {

namespace {

using Records = std::span<const WorkItemRecord* const>;

// The one record that `keep` takes, or none when it takes none or several.
template <typename Keep>
std::optional<WorkItemRecord> uniqueWhere(Records records, Keep keep)
{
    const WorkItemRecord* found = nullptr;
    for (const WorkItemRecord* record : records) {
        if (!keep(*record))
            continue;
        if (found)
            return std::nullopt;
        found = record;
    }
    return found ? std::optional(*found) : std::nullopt;
}

bool inRoom(const WorkItemRecord& record, const QString& room)
{
    return record.room() == room || record.sourceRoom() == room;
}

// Exactly 64 lower-case hex digits; upper case is refused.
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
    return uniqueWhere(index.withKey(link.key), [&](const WorkItemRecord& r) { return r.room() == link.room; });
}

std::optional<WorkItemRecord> linkedTask(const NBCore::ChatMessage& message, const QString& room,
                                         const TaskRecordIndex& index)
{
    // An assignment settles the lookup: when no single record fits, neither the artifact nor the
    // status line is tried. An empty main task or project id leaves that field unchecked.
    if (const auto assignment = FeedContent::assignment(message)) {
        const QString main = FeedContent::text(*assignment, u"main_task_id");
        const QString project = FeedContent::text(*assignment, u"project_id");
        return uniqueWhere(index.withKey(FeedContent::text(*assignment, u"task_id")), [&](const WorkItemRecord& r) {
            return (main.isEmpty() || r.root() == main) && (project.isEmpty() || r.project() == project) &&
                   inRoom(r, room);
        });
    }
    // The presence of this key alone rules out the collaboration link; a value that is no object
    // leads on to mentionedTask.
    const NBCore::JSONValue* artifactValue = message.content().find(u"dir.iruzud.task_artifact");
    if (!artifactValue)
        if (const auto link = FeedContent::collaboration(message))
            return task(*link, index);
    // With neither an assignment nor a link, the mentioned task is the artifact's, else the status line's.
    const NBCore::JSONObject* artifact = artifactValue ? artifactValue->objectPtr() : nullptr;
    const std::optional<QString> mentioned = artifact ? artifact->string(u"taskId") : FeedContent::mentionedTask(message);
    if (!mentioned)
        return std::nullopt;
    const Records byKey = index.withKey(*mentioned);
    const auto here = [&](const WorkItemRecord& r) { return inRoom(r, room); };
    if (artifact) {
        const QString team = FeedContent::text(*artifact, u"team");
        return uniqueWhere(byKey, [&](const WorkItemRecord& r) { return here(r) && (team.isEmpty() || r.team() == team); });
    }
    // Without an artifact the room is only preferred: a record from another room is taken if it is
    // the only one with the key. Two in this room give none, as the key then has at least two
    // records.
    if (const auto inThisRoom = uniqueWhere(byKey, here))
        return inThisRoom;
    return byKey.size() == 1 ? std::optional(*byKey.front()) : std::nullopt;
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
    // A failed check does not end the lookup: the message's media is offered instead.
    if (!record || record->workflowNode() || !WorkFile::safePath(name).has_value() ||
        !hexDigest(FeedContent::text(*artifact, u"artifactId")) || !hexDigest(FeedContent::text(*artifact, u"version")))
        return media;

    const auto output = [&] {
        const NBCore::JSONValue* size = artifact->find(u"size");
        return WorkFile{.source = WorkFile::Task{*record, *artifact},
                        .path = name,
                        .size = size ? JSONDisplay::bytes(*size) : (media ? media->size : 0)};
    };
    // A sensitive output skips the published check below, but without a team the message offers
    // nothing, not even its media.
    if (artifact->isTrue(u"sensitive")) {
        if (FeedContent::text(*artifact, u"team").isEmpty())
            return std::nullopt;
        return output();
    }
    // The artifact's name may be a path, and the media's name must equal its last part:
    // "out/a.pdf" goes with "a.pdf".
    const bool published = FeedContent::text(*artifact, u"kind") == u"output" &&
                           FeedContent::text(message.content(), u"msgtype") == u"m.file" && media &&
                           media->name() == name.section(u'/', -1);
    return published ? std::optional(output()) : media;
}

} // namespace ChatLookups

} // namespace Nembra
