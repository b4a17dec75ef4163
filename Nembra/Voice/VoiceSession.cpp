/*
 * Moves one dictation from Authorizing through Recording and Transcribing to Ready or Failed.
 * Answers that arrive later are matched against the current id, and most steps also check the
 * stage, so a stale or out-of-order call changes nothing. Text gathered so far survives a failure
 * and can still be inserted.
 */
#include "Nembra/Voice/VoiceSession.h"

namespace Nembra {

bool VoiceSession::canInsert() const
{
    return (stage() == Stage::Ready || stage() == Stage::Failed) && !m_text.isEmpty();
}

bool VoiceSession::holdsSend() const
{
    switch (stage()) {
    case Stage::Idle:
        return false;
    case Stage::Failed:
        return canInsert();
    default:
        return true;
    }
}

bool VoiceSession::shouldSend() const
{
    return m_requestedSend && stage() == Stage::Ready && canInsert();
}

// Assigning a default session draws a fresh id and drops the old text and send wish, so answers
// carrying the earlier id no longer match.
QUuid VoiceSession::begin(bool cloud)
{
    *this = VoiceSession();
    m_cloud = cloud;
    m_phase = {Stage::Authorizing, {}, {}};
    return m_id;
}

void VoiceSession::record(const QUuid& id, const QDateTime& at)
{
    if (id == m_id && stage() == Stage::Authorizing)
        m_phase = Phase::recording(at);
}

void VoiceSession::stop(bool send)
{
    if (stage() != Stage::Recording)
        return;
    m_requestedSend = send;
    m_phase = {Stage::Transcribing, {}, {}};
}

void VoiceSession::result(const QUuid& id, const std::optional<QString>& text, bool final, bool failed)
{
    if (id != m_id || (stage() != Stage::Recording && stage() != Stage::Transcribing))
        return;
    const QString trimmed = text.value_or(QString()).trimmed();
    // Empty text never erases a partial: "hello" followed by an empty final result ends as Failed
    // with "hello" still insertable.
    if (!trimmed.isEmpty())
        m_text = trimmed;
    if (failed)
        m_phase = Phase::failed(QString::fromUtf8(interrupted));
    else if (final && !trimmed.isEmpty())
        m_phase = {Stage::Ready, {}, {}};
    else if (final)
        m_phase = Phase::failed(QString::fromUtf8(m_text.isEmpty() ? nothingHeard : incomplete));
}

void VoiceSession::fail(const QUuid& id, const QString& message)
{
    if (id == m_id)
        m_phase = Phase::failed(message);
}

void VoiceSession::cancel()
{
    *this = VoiceSession();
}

void VoiceSession::insert(Draft& draft)
{
    if (!canInsert())
        return;
    if (!draft.text.isEmpty() && !draft.text.endsWith(u'\n'))
        draft.text += u'\n';
    draft.text += m_text;
    draft.setTransaction(newTransaction());
    // Comes last because it clears m_text.
    cancel();
}

} // namespace Nembra
