#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace Nembra {

// Keeps Escape from a web page: a page that holds the keyboard takes every key, and Escape would never
// reach the sheet around it. While the focus is in `page`, Escape moves it to the page's parent item before
// the page sees the key, so that the key goes on from there to whatever closes on it, by that one's rules.
class PageEscape : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* page READ page WRITE setPage NOTIFY pageChanged)

public:
    explicit PageEscape(QObject* parent = nullptr);

    QQuickItem* page() const { return m_page; }
    void setPage(QQuickItem* page);

signals:
    void pageChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QQuickWindow* window);
    bool holdsFocus() const;

    QPointer<QQuickItem> m_page;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_windowChange;
};

} // namespace Nembra
