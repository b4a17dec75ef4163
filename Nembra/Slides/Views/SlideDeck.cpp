/*
 * Loads a PDF, keeps track of its current page and paints one page at a chosen scale and offset.
 * SlideDeck's page count doubles as its state: 0 before a load, -1 after a failure, positive when
 * pages can be shown; setPage, pageText and pageSize test it before they rely on the document.
 * SlidePage's setters request a repaint, and paint renders just the visible part of the page.
 */
#include "SlideDeck.h"

#include <QPainter>

namespace Nembra {

SlideDeck::SlideDeck(QObject* parent) : QObject(parent)
{
    connect(&m_zoom, &ZoomLevel::changed, this, &SlideDeck::changed);
}

void SlideDeck::setSource(const QUrl& source)
{
    if (m_source == source)
        return;
    m_source = source;
    m_page = 0;
    m_count = 0;
    emit sourceChanged();
    emit changed();
    if (source.isEmpty())
        return;
    m_document.load(source.toLocalFile());
    // A document that loads but has no pages counts as failed too, so 0 is left to mean that no
    // result exists yet.
    m_count = m_document.status() == QPdfDocument::Status::Ready && m_document.pageCount() > 0 ? m_document.pageCount() : -1;
    emit changed();
}

void SlideDeck::setPage(int page)
{
    if (m_count <= 0 || page < 0 || page >= m_count || page == m_page)
        return;
    m_page = page;
    emit changed();
}

QString SlideDeck::pageLabel() const
{
    // The index starts at 0 and the label at 1; the -1 of a failure shows as 0 pages.
    return QStringLiteral("第 %1 / %2 页").arg(m_page + 1).arg(std::max(m_count, 0));
}

QStringList SlideDeck::pageTitles() const
{
    QStringList titles;
    for (int page = 1; page <= m_count; ++page)
        titles.append(QStringLiteral("第 %1 页").arg(page));
    return titles;
}

QString SlideDeck::pageText()
{
    if (m_count <= 0)
        return {};
    return m_document.getAllText(m_page).text().trimmed();
}

QSizeF SlideDeck::pageSize() const
{
    return m_count > 0 ? m_document.pagePointSize(m_page) : QSizeF();
}

void SlideDeck::fail()
{
    if (m_count == -1)
        return;
    m_count = -1;
    emit changed();
}

void SlidePage::setDocument(QPdfDocument* document)
{
    if (m_document == document)
        return;
    m_document = document;
    update();
    emit pageChanged();
}

void SlidePage::setPage(int page)
{
    if (m_page == page)
        return;
    m_page = page;
    update();
    emit pageChanged();
}

void SlidePage::setPageScale(double scale)
{
    if (qFuzzyCompare(m_scale, scale) || scale <= 0)
        return;
    m_scale = scale;
    update();
    emit viewChanged();
}

void SlidePage::setOrigin(QPointF origin)
{
    if (m_origin == origin)
        return;
    m_origin = origin;
    update();
    emit viewChanged();
}

void SlidePage::paint(QPainter* painter)
{
    if (!m_document || width() < 1 || height() < 1)
        return;
    const QSizeF points = m_document->pagePointSize(m_page);
    const QRectF placed(m_origin, points * m_scale);
    const QRectF target = placed.intersected(QRectF(0, 0, width(), height()));
    if (target.isEmpty())
        return;
    // The page scaled for the screen, and of it only the part under the item.
    const qreal ratio = painter->device()->devicePixelRatioF();
    QPdfDocumentRenderOptions options;
    options.setScaledSize((placed.size() * ratio).toSize());
    // Page pixels count from the page's own corner. With origin (-100, -50), a placed size of 800
    // by 600, an item of 500 by 400 and ratio 2, the page scales to 1600 by 1200 and the clip is
    // 1000 by 800 at (200, 100).
    const QRect clip(((target.topLeft() - m_origin) * ratio).toPoint(), (target.size() * ratio).toSize());
    options.setScaledClipRect(clip);
    QImage rendered = m_document->render(m_page, clip.size(), options);
    if (rendered.isNull()) {
        // Signals the first failure only, as a repaint may fail again.
        if (!m_failed) {
            m_failed = true;
            emit failedChanged();
        }
        return;
    }
    rendered.setDevicePixelRatio(ratio);
    painter->drawImage(target.topLeft(), rendered);
}

} // namespace Nembra
