/*
 * Formats one parsed step for display. presentStep gives the line a row carries whether closed or
 * open, and detailsOf gives the longer part, which RunProcess asks for only when the row is
 * expanded and hasDetails is set. Both only read the step and keep nothing between calls.
 */
#include "Nembra/ToolStep/StepTerms.h"

#include "Nembra/Content/FeedContent.h"
#include "Nembra/Content/Graphemes.h"
#include "Nembra/Content/JSONDisplay.h"

namespace Nembra {

StepLine presentStep(const ToolActivity& step)
{
    StepLine line;
    line.thinking = FeedContent::text(step.block(), u"type") == u"thinking";
    // Thinking counts as finished whatever its status, so it gets the check mark unless it failed,
    // and no status text.
    const bool finished = step.status() == u"已完成" || line.thinking;
    line.stateSymbol = step.failed()    ? QStringLiteral("exclamationmark.circle")
                       : finished       ? QStringLiteral("checkmark.circle")
                       : step.running() ? QStringLiteral("circle.dotted")
                                        : QStringLiteral("clock");
    line.stateTone = step.failed()    ? RunTone::Danger
                     : step.waiting() ? RunTone::Pending
                     : step.running() ? RunTone::Running
                                      : RunTone::Primary;
    line.hasDetails = !step.summary().isEmpty() || (!step.name().isEmpty() && step.name() != step.title()) ||
                      !step.fields().isEmpty();
    if (line.thinking) {
        line.label = step.summary().isEmpty() ? step.title() : step.summary();
    } else {
        line.wand = step.name() == u"context_compaction";
        line.kindSymbol = step.symbol();
        line.kindName = step.title();
        // A terminal step with a target uses the target as its label, leaving the title to
        // kindName; otherwise the title is the label and the target stands apart.
        if (step.symbol() == u"terminal" && !step.target().isEmpty()) {
            line.label = step.target();
            line.tooltip = step.target();
        } else {
            line.label = step.title();
            line.target = step.target();
            line.tooltip = step.target();
        }
    }
    line.stateName = step.status();
    if (!finished)
        line.status = step.status();
    if (const auto elapsed = step.elapsed(), help = step.elapsedHelp(); elapsed && help) {
        line.elapsed = *elapsed;
        line.elapsedHelp = *help;
    }
    if (step.failed())
        line.failure = step.summary();
    return line;
}

StepDetails detailsOf(const ToolActivity& step)
{
    StepDetails details;
    const QList<ToolActivity::Field> fields = step.fields();
    bool said = false;
    for (const ToolActivity::Field& field : fields)
        said = said || (field.value.isString() && *field.value.stringPtr() == step.summary());
    // The summary is left out when a field already holds the same text, and for a failed step,
    // whose summary presentStep puts into failure.
    if (step.call() && !step.failed() && !step.summary().isEmpty() && !said)
        details.summary = step.summary();
    if (!step.name().isEmpty() && step.name() != step.title())
        details.rawName = step.name();
    for (const ToolActivity::Field& field : fields) {
        StepField shown{field.title, {}, JSONDisplay::formatted(field.value)};
        // A multi-megabyte output would stall the window; the copy still takes all of it.
        const QStringView head = Graphemes::prefix(shown.whole, shownFieldLength);
        // The ellipsis is added only when the prefix really cut something; a value that just fits
        // is shown whole.
        shown.shown = head.size() < shown.whole.size() ? head.toString() + u'…' : shown.whole;
        details.fields.append(std::move(shown));
    }
    return details;
}

} // namespace Nembra
