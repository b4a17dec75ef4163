#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Nembra {

// The squad catalogue's address as an account setting: the address the application runs with, set in the
// window and kept in the preferences. An address that cannot be a catalogue is refused with the reason,
// shown in the window, and changes nothing.
class CatalogueSetting : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString refusal READ refusal NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString note READ note CONSTANT)

public:
    using QObject::QObject;
    // Starts from what the launch gave (its command line or the preference): the address and the reason it
    // was refused.
    void start(QString base, std::optional<QString> refusal);

    QString address() const;
    QString refusal() const { return m_refusal; }
    static QString title() { return QStringLiteral("小队目录地址"); }
    static QString note() { return QStringLiteral("Manager 会话的“部署模版”从这里读取小队。须为 HTTPS 地址，路径为“/skills/”；留空则不提供小队。"); }

    // Takes the address (trimmed; empty for no catalogue) and keeps it; false, with the reason, when refused.
    Q_INVOKABLE bool save(const QString& address);
    Q_INVOKABLE void clearRefusal();

signals:
    void changed();

private:
    QString m_refusal;
};

} // namespace Nembra
