#pragma once

#include "Nembra/ToolStep/RunProcess.h"
#include "Nembra/ToolStep/StepRows.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace Nembra {

// The run block's model types, which live in the headless model, as the views see them.
struct RunProcessForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::RunProcess)
    QML_NAMED_ELEMENT(RunProcess)
    QML_UNCREATABLE("Made by the room view")
};

struct StepRowsForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::StepRows)
    QML_NAMED_ELEMENT(StepRows)
    QML_UNCREATABLE("Made by a run block")
};

// Puts a detail value on the system clipboard as plain text.
class StepClipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE void copy(const QString& text) const;
};

} // namespace Nembra
