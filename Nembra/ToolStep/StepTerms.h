#pragma once

#include "Nembra/Feed/ToolActivity.h"
#include "Nembra/ToolStep/ProcessTerms.h"

#include <QList>
#include <QString>

namespace Nembra {

// The one line of a tool step.
struct StepLine {
    // A system symbol name, mapped to an icon by the views.
    QString stateSymbol;
    RunTone stateTone = RunTone::Primary;
    bool thinking = false;
    bool hasDetails = false;
    QString kindSymbol;
    // What the kind icon and the state icon say to assistive technology: the title and the status word.
    QString kindName;
    QString stateName;
    // The compaction step draws the wand instead of a symbol.
    bool wand = false;
    QString label;
    // Shown after the label in the muted colour; empty for a shell command, whose label is the command.
    QString target;
    QString tooltip;
    // Shown only while the step is not finished.
    QString status;
    QString elapsed;
    QString elapsedHelp;
    // The failure message shown under an open failed step.
    QString failure;

    bool operator==(const StepLine&) const = default;
};

// One detail field of an open step: its title, the text shown (cut for display) and the whole text copied.
struct StepField {
    QString title;
    QString shown;
    QString whole;
    bool operator==(const StepField&) const = default;
};

struct StepDetails {
    // The call's summary when no field already says it; empty otherwise.
    QString summary;
    // The raw tool name when it differs from the title.
    QString rawName;
    QList<StepField> fields;
    bool operator==(const StepDetails&) const = default;
};

StepLine presentStep(const ToolActivity& step);
StepDetails detailsOf(const ToolActivity& step);

// At most this many characters of a field value are shown; the copy takes the whole value.
inline constexpr qsizetype shownFieldLength = 50'000;

} // namespace Nembra
