/*
 * Holds one line of text with its failure flag and signals only real changes.
 */
#include "Nembra/Library/DownloadNotice.h"

namespace Nembra {

void DownloadNotice::announce(const QString& text, bool failed)
{
    if (m_text == text && m_failed == failed)
        return;
    m_text = text;
    m_failed = failed;
    emit changed();
}

} // namespace Nembra
