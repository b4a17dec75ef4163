/*
 * Submits a password to the workspace to restore the dashboard login and turns the outcome into a
 * problem text. One attempt runs at a time: submit sets the busy flag, and the coroutine's
 * callback clears it, with an empty problem meaning success.
 */
#include "Nembra/VoiceControls/SpeechSignIn.h"

#include "Nembra/Workspace/Workspace.h"
#include "NBCore/APIClient/APIError.h"

namespace Nembra {

namespace {

// The password and pointers are taken by value because the coroutine can outlive the caller's
// references once it suspends.
QCoro::Task<> renew(QPointer<Workspace> workspace, QPointer<SpeechSignIn> form, QUuid account, QString password,
                    std::function<void(QString)> done)
{
    QString problem;
    try {
        co_await workspace->reconnectDashboard(account, std::move(password));
    } catch (const NBCore::APIError& error) {
        problem = QString::fromUtf8(error.kind() == NBCore::APIError::Kind::Http && error.status() == 401
                                        ? SpeechSignIn::wrongPassword
                                        : SpeechSignIn::notRestored);
    } catch (...) {
        problem = QString::fromUtf8(SpeechSignIn::notRestored);
    }
    // The callback captures the form as a raw pointer, so it must not run after the form is gone.
    if (form)
        done(problem);
}

} // namespace

SpeechSignIn::SpeechSignIn(Workspace& workspace, QUuid account, QString user, QString controller, QObject* parent)
    : QObject(parent), m_workspace(&workspace), m_account(account), m_user(std::move(user)), m_controller(std::move(controller))
{
}

QString SpeechSignIn::button() const
{
    return m_busy ? QStringLiteral("登录中…") : QStringLiteral("登录");
}

void SpeechSignIn::submit(const QString& password)
{
    if (m_busy || password.isEmpty() || !m_workspace)
        return;
    m_busy = true;
    m_problem.clear();
    emit stateChanged();
    renew(m_workspace, this, m_account, password, [this](QString problem) {
        m_busy = false;
        m_problem = std::move(problem);
        emit stateChanged();
    });
}

} // namespace Nembra
