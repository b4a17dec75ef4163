#include "FuzzInput.h"

#include "NBCore/Conversation/SubagentGroup.h"

#include <cstdlib>

// A run of fuzzed blocks: every position is listed, in ascending order within each entry, and every
// subagent has a name and one of the six pictures.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<NBCore::JSONValue> parsed = NBFuzz::value(data, size);
    if (!parsed || !parsed->isArray())
        return 0;
    QList<NBCore::JSONObject> steps;
    for (const NBCore::JSONValue& element : *parsed->arrayPtr())
        if (const NBCore::JSONObject* object = element.objectPtr())
            steps.append(*object);
    const QList<NBCore::SubagentGroup> groups = NBCore::SubagentGroup::rows(steps);
    QList<bool> listed(steps.size(), false);
    for (const NBCore::SubagentGroup& group : groups) {
        for (qsizetype i = 0; i < group.indices.size(); ++i) {
            const qsizetype at = group.indices[i];
            if (at < 0 || at >= steps.size() || (i > 0 && group.indices[i - 1] >= at))
                std::abort();
            listed[at] = true;
        }
        if (group.name.isEmpty() ? group.avatar != 0 : (group.avatar < 1 || group.avatar > 6))
            std::abort();
    }
    if (listed.contains(false))
        std::abort();
    (void)NBCore::SubagentGroup::counts(groups, steps.size(), steps.size() / 2, true);
    return 0;
}
