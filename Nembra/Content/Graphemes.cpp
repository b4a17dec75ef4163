#include "Nembra/Content/Graphemes.h"

#include <QTextBoundaryFinder>

namespace Nembra::Graphemes {

namespace {

// The boundary finder analyses the whole text it is given, so a long text is looked at through a
// window that grows until it holds enough clusters. A boundary before the window's end depends only
// on the characters before it and the one at it, so it is the same in the window as in the text.
qsizetype prefixLength(QStringView text, qsizetype count)
{
    qsizetype window = count * 4 + 16;
    for (;;) {
        if (window >= text.size())
            window = text.size();
        else if (text.at(window - 1).isHighSurrogate())
            ++window;
        const bool whole = window == text.size();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), window);
        qsizetype clusters = 0;
        for (qsizetype position = finder.toNextBoundary(); position > 0; position = finder.toNextBoundary()) {
            if (position == window && !whole)
                break;
            if (++clusters == count)
                return position;
        }
        if (whole)
            return text.size();
        window *= 2;
    }
}

} // namespace

QStringView prefix(QStringView text, qsizetype count)
{
    if (count <= 0)
        return text.first(0);
    // A cluster is at least one code unit, so a text this short cannot hold more clusters.
    if (text.size() <= count)
        return text;
    return text.first(prefixLength(text, count));
}

} // namespace Nembra::Graphemes
