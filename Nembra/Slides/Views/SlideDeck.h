#pragma once

#include "Nembra/Library/ZoomLevel.h"

#include <QImage>
#include <QObject>
#include <QPdfDocument>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace Nembra {

// The slide reader's state over the converted presentation: the count (0 while the pages are counted,
// −1 once anything failed, else the number of slides), the slide shown, the zoom and the slide's text.
class SlideDeck : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY changed)
    Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY changed)
    Q_PROPERTY(QStringList pageTitles READ pageTitles NOTIFY changed)
    Q_PROPERTY(QString pageText READ pageText NOTIFY changed)
    Q_PROPERTY(QSizeF pageSize READ pageSize NOTIFY changed)
    Q_PROPERTY(Nembra::ZoomLevel* zoom READ zoom CONSTANT)
    Q_PROPERTY(QPdfDocument* document READ document CONSTANT)

public:
    explicit SlideDeck(QObject* parent = nullptr);

    const QUrl& source() const { return m_source; }
    void setSource(const QUrl& source);
    int count() const { return m_count; }
    int page() const { return m_page; }
    void setPage(int page);
    QString pageLabel() const;
    QStringList pageTitles() const;
    QString pageText();
    QSizeF pageSize() const;
    ZoomLevel* zoom() { return &m_zoom; }
    QPdfDocument* document() { return &m_document; }
    // A pane that cannot show its slide ends the reader.
    Q_INVOKABLE void fail();

signals:
    void sourceChanged();
    void changed();

private:
    QUrl m_source;
    QPdfDocument m_document;
    ZoomLevel m_zoom{0.5, 4};
    int m_count = 0;
    int m_page = 0;
};

// The visible part of one PDF page at `pageScale` pixels per point: the item covers the viewport, and
// `origin` is where the page's top left corner lies in the item's coordinates. Only the viewport is
// rendered, at the screen's resolution, so memory stays that of the viewport at any zoom.
class SlidePage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QPdfDocument* document READ document WRITE setDocument NOTIFY pageChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(double pageScale READ pageScale WRITE setPageScale NOTIFY viewChanged)
    Q_PROPERTY(QPointF origin READ origin WRITE setOrigin NOTIFY viewChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)

public:
    using QQuickPaintedItem::QQuickPaintedItem;
    QPdfDocument* document() const { return m_document; }
    void setDocument(QPdfDocument* document);
    int page() const { return m_page; }
    void setPage(int page);
    double pageScale() const { return m_scale; }
    void setPageScale(double scale);
    QPointF origin() const { return m_origin; }
    void setOrigin(QPointF origin);
    bool failed() const { return m_failed; }
    void paint(QPainter* painter) override;

signals:
    void pageChanged();
    void viewChanged();
    void failedChanged();

private:
    QPdfDocument* m_document = nullptr;
    int m_page = 0;
    double m_scale = 1;
    QPointF m_origin;
    bool m_failed = false;
};

} // namespace Nembra
