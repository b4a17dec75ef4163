#pragma once

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

namespace Nembra {

// The links of a text item's document as a reader meets them: each anchor's words, what it leads to (a
// mention's member id, else its target), its target as a click hands it on, and the span of characters
// it covers, as maps with "text", "target", "href", "start" and "end". Read only while an assistive
// technology listens, so that the rows a list makes for everyone else pay nothing for it.
class TextLinks : public QObject, public QAccessible::ActivationObserver {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QVariantList links READ links NOTIFY linksChanged)

public:
    explicit TextLinks(QObject* parent = nullptr);
    ~TextLinks() override;

    QQuickTextDocument* document() const { return m_document; }
    void setDocument(QQuickTextDocument* document);
    const QVariantList& links() const { return m_links; }

    // The links of a document, in order; adjacent pieces with one target are one link.
    static QVariantList of(const QTextDocument& document);

    void accessibilityActiveChanged(bool active) override;

signals:
    void documentChanged();
    void linksChanged();

private:
    void read();

    QPointer<QQuickTextDocument> m_document;
    QMetaObject::Connection m_changes;
    QVariantList m_links;
};

} // namespace Nembra
