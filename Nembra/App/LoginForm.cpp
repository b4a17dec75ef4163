/*
 * Keeps the typed address, account and password and runs the sign-in through the workspace. The
 * three text setters signal stateChanged besides their own property, because whether the form can
 * be submitted is computed from the fields and the workspace's loading state. submit() starts
 * signIn(), a coroutine that gives the workspace a callback for certificate questions. That
 * callback runs confirmTrust(), which publishes the question and sleeps until answerTrust() emits
 * trustAnswered.
 */
#include "Nembra/App/LoginForm.h"

#include "Nembra/Workspace/Workspace.h"
#include "NBCore/LocalServerTrust/LocalServerTrust.h"
#include "NBCore/Models/ServerAddress.h"

#include <QSettings>
#include <QVariantMap>

#include <QCoro/QCoroSignal>

namespace Nembra {

LoginForm::LoginForm(Workspace* workspace, QObject* parent)
    : QObject(parent),
      m_workspace(workspace),
      m_address(QSettings().value(QLatin1String(addressKey), defaultAddress()).toString())
{
    connect(workspace, &Workspace::loadingChanged, this, &LoginForm::stateChanged);
}

void LoginForm::setAddress(const QString& address)
{
    if (address == m_address)
        return;
    m_address = address;
    // Stored at every change, before any sign-in has tested it, so the next start shows the last
    // text typed, even an unfinished one.
    QSettings().setValue(QLatin1String(addressKey), address);
    emit addressChanged();
    emit stateChanged();
}

void LoginForm::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged();
    emit stateChanged();
}

void LoginForm::setPassword(const QString& password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit passwordChanged();
    emit stateChanged();
}

bool LoginForm::httpNoteShown() const
{
    // While the user types, the text may be something ServerAddress rejects by throwing; that
    // counts as no note, and the exception stays out of the property read.
    try {
        return NBCore::ServerAddress(m_address).usesUnencryptedHTTP();
    } catch (const std::exception&) {
        return false;
    }
}

bool LoginForm::canSubmit() const
{
    return !m_address.isEmpty() && !m_name.isEmpty() && !m_password.isEmpty() && m_workspace &&
           !m_workspace->loading();
}

QString LoginForm::submitLabel() const
{
    return m_workspace && m_workspace->loading() ? QStringLiteral("正在进入…") : QStringLiteral("进入工作区");
}

bool LoginForm::canCancel() const
{
    return m_workspace && m_workspace->loading();
}

void LoginForm::cancel()
{
    if (m_workspace)
        m_workspace->cancelLogin();
}

void LoginForm::setPageSize(QSizeF size)
{
    // A page of 1000 by 639 is wide and compact at once: side padding 52, bottom padding 14.
    if (size == m_page)
        return;
    m_page = size;
    emit pageChanged();
}

QString LoginForm::trustTitle() const
{
    if (!m_trust)
        return {};
    return m_trust->changed ? QStringLiteral("此实例的根证书已更换") : QStringLiteral("信任此 Nembra 实例？");
}

QString LoginForm::trustMessage() const
{
    if (!m_trust)
        return {};
    return QStringList{m_trust->address, QStringLiteral("Nembra Local Root CA"), QString(),
                       QStringLiteral("请与部署主机 Dashboard 中的根证书指纹核对。信任仅在此 App 中生效。")}
        .join(u'\n');
}

QString LoginForm::trustFingerprint() const
{
    return m_trust ? QStringLiteral("SHA-256\n") + m_trust->fingerprint : QString();
}

QVariantMap LoginForm::texts()
{
    return {
        {QStringLiteral("headline"), QStringLiteral("欢迎回来")},
        {QStringLiteral("headlineAccent"), QStringLiteral("你的智能体团队已就绪")},
        {QStringLiteral("tagline"), QStringLiteral("与助手和团队在同一个房间里协作，任务进展一目了然。")},
        {QStringLiteral("address"), QStringLiteral("地址")},
        {QStringLiteral("addressPlaceholder"), QStringLiteral("https://nembra.example.com")},
        {QStringLiteral("addressHelp"), QStringLiteral("地址说明")},
        {QStringLiteral("addressHelpMessage"), QStringLiteral("填写 Nembra 部署地址，包含 HTTP 或 HTTPS。")},
        {QStringLiteral("httpNote"), QStringLiteral("HTTP 连接未加密，建议仅在可信局域网内使用。其他网络请使用 HTTPS。")},
        {QStringLiteral("account"), QStringLiteral("账号")},
        {QStringLiteral("accountPlaceholder"), QStringLiteral("用户名或完整 Matrix ID")},
        {QStringLiteral("password"), QStringLiteral("密码")},
        {QStringLiteral("understood"), QStringLiteral("知道了")},
        {QStringLiteral("trust"), QStringLiteral("信任并登录")},
        {QStringLiteral("cancel"), QStringLiteral("取消")},
    };
}

void LoginForm::submit()
{
    // The check is repeated here because signIn() uses the workspace without a null test.
    if (canSubmit())
        signIn();
}

QCoro::Task<> LoginForm::signIn()
{
    QPointer<LoginForm> self(this);
    QPointer<Workspace> workspace = m_workspace;
    // Every argument is a named local: g++ 12 mishandles temporaries inside a co_await expression.
    const QString address = m_address;
    const QString name = m_name;
    const QString password = m_password;
    const Workspace::TrustQuestion ask = [self](const NBCore::LocalTrustPrompt& prompt) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        // A lambda's captures live in the closure, not in the coroutine's frame, so nothing
        // captured is read after the wait.
        QCoro::Task<bool> answer = self->confirmTrust(prompt);
        const bool trusted = co_await std::move(answer);
        co_return trusted;
    };
    QCoro::Task<> signingIn = workspace->login(address, address, name, password, ask);
    co_await std::move(signingIn);
    // The password goes without a look at the outcome; the form itself may have been destroyed
    // during the wait, hence the guard.
    if (self)
        self->setPassword(QString());
}

QCoro::Task<bool> LoginForm::confirmTrust(NBCore::LocalTrustPrompt prompt)
{
    QPointer<LoginForm> self(this);
    // Set before the signal, since readers of trustShown and the texts look at m_trust when it
    // fires.
    m_trust = Question{prompt.address, prompt.fingerprint, prompt.changed};
    emit trustChanged();
    const bool trusted = co_await qCoro(this, &LoginForm::trustAnswered);
    // After the wait no member may be touched until the form is known to exist.
    if (!self)
        co_return false;
    m_trust.reset();
    emit trustChanged();
    co_return trusted;
}

// An answer with no open question is dropped. With `this` as the context object, a queued answer
// also vanishes if the form is destroyed first.
void LoginForm::answerTrust(bool trusted)
{
    // The sign-in resumes from the event loop, not from inside the sheet's own closing.
    if (m_trust)
        QMetaObject::invokeMethod(
            this, [this, trusted] { emit trustAnswered(trusted); }, Qt::QueuedConnection);
}

} // namespace Nembra
