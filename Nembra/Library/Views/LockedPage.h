#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QtWebEngineQuick/QQuickWebEngineProfile>

namespace Nembra {

// The world of one HTML viewer: an off-the-record profile whose only reachable address is the viewer's
// own page, served from our scheme with the locking Content-Security-Policy in front of the text. Every
// other request is blocked by the profile's interceptor; the view runs no script, shows no error page,
// refuses every permission and allows exactly its first navigation.
class LockedPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QQuickWebEngineProfile* profile READ profile CONSTANT)
    Q_PROPERTY(QUrl url READ url CONSTANT)

public:
    static inline const QByteArray policy =
        "default-src 'none'; img-src data:; style-src 'unsafe-inline'; form-action 'none'; base-uri 'none'";
    static inline const QByteArray scheme = "nembra-preview";

    // Qt WebEngine and the scheme must be set up before the application object exists.
    static void prepareEngine();

    explicit LockedPage(QObject* parent = nullptr);
    ~LockedPage() override;

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    QQuickWebEngineProfile* profile() const { return m_profile; }
    const QUrl& url() const { return m_url; }
    // The page with its policy prefix, as served.
    QByteArray page() const;

    // Whether the view may follow this navigation: only the first one, to the page itself.
    Q_INVOKABLE bool admit(const QUrl& target);

signals:
    void textChanged();

private:
    QString m_text;
    QUrl m_url;
    QQuickWebEngineProfile* m_profile;
    bool m_navigated = false;
};

} // namespace Nembra
