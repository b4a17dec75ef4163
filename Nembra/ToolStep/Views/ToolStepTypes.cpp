/*
 * Replaces the contents of the application's clipboard with the given plain text.
 */
#include "Nembra/ToolStep/Views/ToolStepTypes.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Nembra {

void StepClipboard::copy(const QString& text) const
{
    QGuiApplication::clipboard()->setText(text);
}

} // namespace Nembra
