#include "FuzzInput.h"

#include "Nembra/Workspace/RoomTaskUpdates.h"

// Random rows in two refreshes: the first marks nothing, a repeat of the same rows adds nothing, and no
// room ever keeps an empty entry.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<NBCore::JSONValue> value = NBFuzz::value(data, size);
    if (!value || !value->arrayPtr())
        return 0;
    QList<Nembra::WorkItemRecord> first, second;
    for (const NBCore::JSONValue& element : *value->arrayPtr()) {
        if (const NBCore::JSONObject* row = element.objectPtr())
            (row->isTrue(u"later") ? second : first).append(Nembra::WorkItemRecord(*row));
    }
    Nembra::RoomTaskUpdates updates;
    updates.refresh(first);
    if (!updates.pending.isEmpty())
        std::abort();
    updates.refresh(second);
    const auto pending = updates.pending;
    updates.refresh(second);
    if (updates.pending != pending)
        std::abort();
    for (const QSet<QString>& families : std::as_const(updates.pending)) {
        if (families.isEmpty())
            std::abort();
    }
    return 0;
}
