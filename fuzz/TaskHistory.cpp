#include "FuzzInput.h"

#include "NBCore/Tasks/TaskAttempt.h"
#include "NBCore/Tasks/TaskEvent.h"

// A random object as a task's record, its "nodes" as node records and itself as a detail with attempts:
// the timeline is newest first with unique ids per record, and every attempt is listed once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<NBCore::JSONObject> root = NBFuzz::object(data, size);
    if (!root)
        return 0;
    QHash<QString, NBCore::JSONObject> nodes;
    if (const NBCore::JSONObject* listed = root->objectPtr(u"nodes")) {
        for (const auto& [id, value] : *listed) {
            if (const NBCore::JSONObject* record = value.objectPtr())
                nodes.insert(id, *record);
        }
    }
    const QList<NBCore::TaskEvent> events = NBCore::TaskEvent::timeline(*root, nodes);
    QSet<QString> ids;
    for (qsizetype i = 0; i < events.size(); ++i) {
        if ((i > 0 && events[i - 1].time < events[i].time) || !(events[i].time > 0) || ids.contains(events[i].id()))
            std::abort();
        ids.insert(events[i].id());
    }
    QSet<QString> current;
    if (const NBCore::JSONValue* tasks = root->find(u"tasks"); tasks && tasks->arrayPtr()) {
        for (const NBCore::JSONValue& task : *tasks->arrayPtr()) {
            if (const NBCore::JSONObject* object = task.objectPtr(); object && object->stringPtr(u"task_id"))
                current.insert(*object->stringPtr(u"task_id"));
        }
    }
    QSet<QString> attempts;
    for (const NBCore::TaskAttempt& attempt : NBCore::TaskAttempt::history(*root, current)) {
        if (attempts.contains(attempt.id) || current.contains(attempt.id))
            std::abort();
        attempts.insert(attempt.id);
    }
    return 0;
}
