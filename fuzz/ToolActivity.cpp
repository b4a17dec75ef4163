/*
 * Hands a fuzzed content object to the feed's content readers, turns its blocks into tool steps
 * and queries each, then recovers the first block's timing from an edit. No result is compared, so
 * only a crash or an escaping exception fails an input.
 */
#include "FuzzInput.h"

#include "Nembra/Content/FeedContent.h"
#include "Nembra/Feed/ToolActivity.h"

#include <QTimeZone>

// The feed's tool steps parse out of any run content and answer every query of a step view.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<NBCore::JSONObject> content = NBFuzz::object(data, size);
    if (!content)
        return 0;
    (void)Nembra::FeedContent::streaming(*content);
    (void)Nembra::FeedContent::thread(*content);
    (void)Nembra::FeedContent::reply(*content);
    (void)Nembra::FeedContent::taskArtifact(*content);
    (void)Nembra::FeedContent::assignment(*content, QStringLiteral("@agent:srv"));
    (void)Nembra::FeedContent::isDigest(*content, QStringLiteral("@agent:srv"));
    const QList<NBCore::JSONObject> blocks = Nembra::FeedContent::blocks(*content);
    for (const Nembra::ToolActivity& step : Nembra::ToolActivity::steps(blocks)) {
        (void)step.fields();
        (void)step.failed();
        (void)step.running();
        (void)step.waiting();
        (void)step.matches(QStringLiteral("a"));
        (void)step.elapsed();
        (void)step.elapsedHelp(QLocale::c(), QTimeZone::utc());
    }
    if (!blocks.isEmpty()) {
        // The list is const, so the recovery gets a copy that it can write to.
        NBCore::JSONObject block = blocks.first();
        const NBCore::MatrixEvent original({.event_id = QStringLiteral("$m"), .type = QStringLiteral("m.room.message"),
                                            .origin_server_ts = 1000, .content = *content});
        // The edit shares the original's type and content but has its own id and comes 4000 ms
        // later (5000 - 1000); it is passed both as the whole edit list and as the last argument.
        NBCore::MatrixEvent edit = original;
        edit.edit().event_id = QStringLiteral("$e");
        edit.edit().origin_server_ts = 5000;
        Nembra::ToolActivity::recoverTiming(block, QStringLiteral("r"), original, {edit}, edit);
    }
    return 0;
}
