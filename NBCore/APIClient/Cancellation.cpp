/*
 * Latches the cancelled flag and tells listeners about the first cancel() only.
 */
#include "NBCore/APIClient/Cancellation.h"

namespace NBCore {

void Cancellation::cancel()
{
    if (m_cancelled)
        return;
    // Set before the emit, so slots see cancelled() as true and a nested cancel() returns at once.
    m_cancelled = true;
    emit cancelledChanged();
}

} // namespace NBCore
