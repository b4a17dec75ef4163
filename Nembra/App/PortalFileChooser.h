#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace Nembra {

// The desktop portal's file chooser (org.freedesktop.portal.FileChooser) on the session bus: one
// question at a time, answered by its request's Response signal. A portal that refuses the call or
// ends the request other than by the user's choice gives `failed`, with what it was asked, so that
// the window shows its own panel instead.
class PortalFileChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit PortalFileChooser(QObject* parent = nullptr) : QObject(parent) {}

    // Asks the portal to open a file (`saving` false) or to save one proposed as `name` in `folder`.
    // `nameFilters` are written as "图片 (*.png *.jpg)".
    Q_INVOKABLE void choose(const QString& title, bool saving, const QUrl& folder, const QString& name,
                            const QStringList& nameFilters);

signals:
    void accepted(const QUrl& file);
    void rejected();
    void failed(const QUrl& folder, const QString& name);

private slots:
    void responded(uint response, const QVariantMap& results);

private:
    void listen(const QString& request);
    void stopListening();
    void fail();

    QString m_request;
    QUrl m_folder;
    QString m_name;
    int m_questions = 0;
};

} // namespace Nembra
