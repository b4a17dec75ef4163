/*
 * Summarises the input object twice, under the tool name it carries and under "mcp", and aborts on
 * a field with an empty label or a blank value. The other getters are called only to see that they
 * return.
 */
#include "FuzzInput.h"

#include "Nembra/Inbox/ApprovalSummary.h"

#include <cstdlib>

// An approval request of any shape gives a summary, every field of which has visible text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<NBCore::JSONObject> request = NBFuzz::object(data, size);
    if (!request)
        return 0;
    // Without a readable tool_name the first pass uses an empty name.
    for (const QString& tool : {request->string(u"tool_name").value_or(QString()), QStringLiteral("mcp")}) {
        const Nembra::ApprovalSummary summary(tool, *request);
        for (const Nembra::ApprovalSummary::Field& field : summary.fields()) {
            if (field.label.isEmpty() || field.value.trimmed().isEmpty())
                std::abort();
        }
        (void)summary.title();
        (void)summary.source();
        (void)summary.severity();
        (void)summary.risk();
        (void)summary.parameters();
    }
    return 0;
}
