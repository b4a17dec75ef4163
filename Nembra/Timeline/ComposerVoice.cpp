/*
 * Appends a ready or failed dictation's transcript to a draft, reading it before `reset` ends the
 * session.
 */
#include "Nembra/Timeline/ComposerVoice.h"

namespace Nembra {

void ComposerVoice::insert(Draft& draft)
{
    if (!canInsert())
        return;
    if (!draft.text.isEmpty() && !draft.text.endsWith(u'\n'))
        draft.text += u'\n';
    draft.text += text();
    draft.setTransaction(newTransaction());
    reset();
}

} // namespace Nembra
