#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

namespace Nembra {

class Workspace;

// The form that restores a missing dashboard login with the account's password. The password is only
// passed through: the field is emptied before the request leaves, and nothing keeps it.
class SpeechSignIn : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString user READ user CONSTANT)
    Q_PROPERTY(QString controller READ controller CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY stateChanged)
    Q_PROPERTY(QString button READ button NOTIFY stateChanged)

public:
    static constexpr const char* wrongPassword = "登录失败，请检查密码。";
    static constexpr const char* notRestored = "未能恢复 Dashboard 登录，请检查工作区连接。";

    SpeechSignIn(Workspace& workspace, QUuid account, QString user, QString controller, QObject* parent = nullptr);

    const QString& user() const { return m_user; }
    const QString& controller() const { return m_controller; }
    bool busy() const { return m_busy; }
    const QString& problem() const { return m_problem; }
    QString button() const;

    // The view empties its field before it calls this.
    Q_INVOKABLE void submit(const QString& password);

signals:
    void stateChanged();

private:
    QPointer<Workspace> m_workspace;
    QUuid m_account;
    QString m_user;
    QString m_controller;
    bool m_busy = false;
    QString m_problem;
};

} // namespace Nembra
