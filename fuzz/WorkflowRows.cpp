#include "FuzzInput.h"

#include "Nembra/Workspace/ProjectTasks.h"

// A fuzzed {"project": {...}, "workflow": {...}, "index": [...]} becomes rows or is refused as a whole;
// the merge keeps one row per record id, never one with an empty key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<NBCore::JSONObject> input = NBFuzz::object(data, size);
    if (!input)
        return 0;
    QList<NBCore::JSONObject> rows;
    try {
        rows = Nembra::ProjectTasks::parse(input->object(u"project").value_or(NBCore::JSONObject()),
                                           input->object(u"workflow").value_or(NBCore::JSONObject()));
    } catch (const NBCore::APIError&) {
    }
    QList<NBCore::JSONObject> index;
    if (const NBCore::JSONValue* value = input->find(u"index"); value && value->arrayPtr()) {
        for (const NBCore::JSONValue& element : *value->arrayPtr()) {
            if (const NBCore::JSONObject* row = element.objectPtr())
                index.append(*row);
        }
    }
    QSet<QString> ids;
    for (const NBCore::JSONObject& row : Nembra::ProjectTasks::merge(index, rows)) {
        const Nembra::WorkItemRecord record(row);
        if (record.key().isEmpty() || ids.contains(record.id()))
            std::abort();
        ids.insert(record.id());
    }
    return 0;
}
