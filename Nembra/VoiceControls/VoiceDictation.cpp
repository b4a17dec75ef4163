/*
 * Ties a recorder to one room's draft. Before a recording, prepare notes the account and the
 * draft's transaction; when the session reaches Ready, accept compares them with the present state
 * and either moves the transcript into the draft or cancels the dictation. Selecting another room
 * cancels a dictation in progress.
 */
#include "Nembra/VoiceControls/VoiceDictation.h"

#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

VoiceDictation::VoiceDictation(Workspace& workspace, QString room, std::shared_ptr<AudioInput> input,
                               std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_workspace(&workspace), m_room(std::move(room)), m_voice(std::move(input), std::move(clock)),
      m_settings(workspace, m_voice)
{
    connect(&m_settings, &VoiceSettings::prepareRequested, this, &VoiceDictation::prepare);
    connect(&m_voice, &VoiceInput::sessionChanged, this, [this] {
        emit controlsEnabledChanged();
        if (m_voice.session().stage() == VoiceSession::Stage::Ready)
            accept();
    });
    connect(&workspace, &Workspace::sendingChanged, this, &VoiceDictation::controlsEnabledChanged);
    // A dictation belongs to the room it was started in.
    connect(&workspace, &Workspace::selectedChanged, this, [this] {
        if (m_workspace->selected() != m_room && m_voice.session().stage() != VoiceSession::Stage::Idle)
            m_voice.cancel();
    });
}

bool VoiceDictation::controlsEnabled() const
{
    return !m_voice.session().holdsSend() && m_workspace && !m_workspace->sending().contains(m_room);
}

void VoiceDictation::prepare()
{
    if (!m_workspace || !m_workspace->session())
        return;
    if (!m_workspace->drafts().contains(m_room))
        m_workspace->editDrafts([&](QHash<QString, Draft>& drafts) { drafts.insert(m_room, Draft()); });
    // The transaction identifies the draft as it stood before recording. If it is replaced
    // meanwhile, accept finds a mismatch and drops the transcript.
    m_target = Target{m_workspace->session()->id(), m_workspace->drafts().value(m_room).transaction()};
}

void VoiceDictation::accept()
{
    // A Failed session with partial text passes this check too, so accept can also be invoked for
    // an incomplete transcript.
    if (!m_voice.session().canInsert())
        return;
    const bool holds = m_workspace && m_target && m_workspace->session() && m_workspace->session()->id() == m_target->account
                       && m_workspace->selected() == m_room && m_workspace->drafts().contains(m_room)
                       && m_workspace->drafts().value(m_room).transaction() == m_target->transaction
                       && !m_workspace->sending().contains(m_room);
    if (!holds) {
        m_voice.cancel();
        return;
    }
    // Read before the insert, which resets the session and with it the send wish.
    const bool send = m_voice.session().shouldSend();
    Draft draft = m_workspace->drafts().value(m_room);
    // Works on a copy, which is written back below before any send, so that the send finds the
    // transcript in the stored draft.
    m_voice.insert(draft);
    m_target.reset();
    m_workspace->editDrafts([&](QHash<QString, Draft>& drafts) { drafts.insert(m_room, draft); });
    if (send)
        m_workspace->send(m_room);
    else
        emit inserted();
}

} // namespace Nembra
