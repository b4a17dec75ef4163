/*
 * Turns repeated snapshots of the conditions into one delayed send per receipt, until the
 * conditions break.
 */
#include "Nembra/Timeline/MarkReadScheduler.h"

namespace Nembra {

void MarkReadScheduler::update(const Conditions& now)
{
    const bool ready = now.atEnd && now.focused && !now.thread && !now.panel && !now.preview && !now.searching &&
                       !now.encrypted && !now.gap && now.receipt;
    if (!ready) {
        m_wait.reset();
        m_armed.reset();
        return;
    }
    // Further updates with the same receipt neither restart the wait nor send again; a different
    // one replaces it.
    if (m_armed == now.receipt)
        return;
    m_armed = now.receipt;
    const QString receipt = *now.receipt;
    m_fired = false;
    m_wait = m_clock->singleShot(m_clock->now().addMSecs(waitMilliseconds), [this, receipt] {
        m_fired = true;
        m_send(receipt);
    });
}

} // namespace Nembra
