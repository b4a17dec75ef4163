/*
 * Builds the dictation model for a workspace and room set from QML. Both setters and the end of
 * component creation lead to rebuild, which does nothing until creation is complete, so setting
 * the initial properties does not build a model for a half-configured element.
 */
#include "Dictation.h"

#include "Nembra/Voice/Views/QtAudioInput.h"
#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

namespace {

Dictation::InputMaker& inputMaker()
{
    static Dictation::InputMaker maker = [] { return std::make_shared<QtAudioInput>(); };
    return maker;
}

} // namespace

void Dictation::useInput(InputMaker maker)
{
    inputMaker() = std::move(maker);
}

void Dictation::setWorkspace(QObject* workspace)
{
    if (m_workspace == workspace)
        return;
    m_workspace = workspace;
    rebuild();
}

void Dictation::setRoomId(const QString& room)
{
    if (m_room == room)
        return;
    m_room = room;
    rebuild();
}

void Dictation::componentComplete()
{
    m_complete = true;
    rebuild();
}

void Dictation::rebuild()
{
    if (!m_complete)
        return;
    // The old model is destroyed before the input maker runs, so two recorders never coexist here.
    m_model.reset();
    if (auto* workspace = qobject_cast<Workspace*>(m_workspace); workspace && !m_room.isEmpty())
        m_model = std::make_unique<VoiceDictation>(*workspace, m_room, inputMaker()(), workspace->clock());
    emit modelChanged();
}

} // namespace Nembra
