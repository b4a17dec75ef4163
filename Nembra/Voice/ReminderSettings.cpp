/*
 * Keeps an editable copy of a conversation's reminder settings and moves it to and from the
 * controller. Reading and saving both go through update(), which lets one request run at a time
 * and decides from the outcome whether the loaded view is kept, replaced or dropped. changes()
 * needs that view, so after a conflict nothing can be saved until a read succeeds.
 */
#include "Nembra/Voice/ReminderSettings.h"

#include "NBCore/APIClient/APIError.h"
#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

using NBCore::APIError;

ReminderSettings::ReminderSettings(Workspace* workspace, QString room, ReminderScope scope, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_room(std::move(room)), m_scope(std::move(scope))
{
}

ReminderSettings::~ReminderSettings()
{
    disappear();
}

void ReminderSettings::setMinutes(const QString& minutes)
{
    if (minutes == m_minutes)
        return;
    m_minutes = minutes;
    emit stateChanged();
}

void ReminderSettings::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit stateChanged();
}

std::optional<NBCore::JSONObject> ReminderSettings::changes() const
{
    const std::optional<double> minutes = Reminders::readMinutes(m_minutes);
    if (!minutes || !m_view)
        return std::nullopt;
    // The view adds the owner and revision it was read with; "1.5" typed becomes everySeconds 90.
    return m_view->changes(m_enabled, *minutes);
}

QString ReminderSettings::progress() const
{
    if (!m_busy)
        return {};
    return m_view ? QStringLiteral("保存中…") : QStringLiteral("读取提醒设置…");
}

void ReminderSettings::appear()
{
    disappear();
    m_appearing = std::make_shared<NBCore::Cancellation>();
    update(std::nullopt, m_appearing);
}

void ReminderSettings::disappear()
{
    // The running update holds its own reference to this token, so it still sees the cancellation
    // after the member is released.
    if (m_appearing)
        m_appearing->cancel();
    m_appearing.reset();
}

void ReminderSettings::save()
{
    if (std::optional<NBCore::JSONObject> body = changes())
        update(std::move(body));
}

void ReminderSettings::reload()
{
    update(std::nullopt);
}

QCoro::Task<> ReminderSettings::update(std::optional<NBCore::JSONObject> changes,
                                       std::shared_ptr<NBCore::Cancellation> cancel)
{
    QPointer<ReminderSettings> self(this);
    QPointer<Workspace> workspace = m_workspace;
    const std::optional<NBCore::AccountSession> account = workspace ? workspace->session() : std::nullopt;
    if (!account || m_busy || workspace->reminderScope(m_room) != m_scope)
        co_return;
    const auto cancelled = [&cancel] { return cancel && cancel->cancelled(); };
    m_busy = true;
    m_message.clear();
    // A read drops the view at once, so nothing can be saved while it runs. A write keeps it, and
    // progress() tells the two apart by that.
    if (!changes)
        m_view.reset();
    emit stateChanged();

    std::optional<ReminderContext> reply;
    std::exception_ptr failure;
    try {
        reply = co_await Reminders::reminders(workspace->api(), *account, m_scope, m_room, changes);
    } catch (...) {
        // Kept for later: the checks on the form and the account come first, and an error meant
        // for another account is never shown.
        failure = std::current_exception();
    }
    // The form may have gone away, or the user signed out, while the request ran.
    if (!self)
        co_return;
    m_busy = false;
    const std::optional<NBCore::AccountSession> now = workspace ? workspace->session() : std::nullopt;
    // The reply belongs to the account that asked. It is dropped for any other, but the end of the
    // busy state must still be announced.
    if (!now || now->id() != account->id()) {
        emit stateChanged();
        co_return;
    }
    if (reply) {
        if (!cancelled()) {
            m_view = *reply;
            // The field is rewritten from the controller's seconds, so 90 shows as "1.5" however
            // it was typed.
            m_minutes = Reminders::minutesText(reply->seconds);
            m_enabled = reply->enabled;
            m_message = changes ? QStringLiteral("已保存") : QString();
        }
    } else {
        try {
            std::rethrow_exception(failure);
        } catch (const APIError& error) {
            // These three outcomes drop the view even after a cancel. Other errors leave it, so a
            // failed save can be repeated with the same revision.
            if (error.kind() == APIError::Kind::InvalidResponse) {
                m_view.reset();
                m_message = QStringLiteral("会话或设置已变化，请重新读取。");
            } else if (error.status() == 409) {
                m_view.reset();
                m_message = QStringLiteral("其他端已更新提醒或助手已更换，请重新读取后再修改。");
            } else if (error.status() == 403) {
                m_view.reset();
                m_message = QStringLiteral("只有该会话的管理员可调整提醒。");
            } else if (!cancelled()) {
                m_message = error.errorDescription();
            }
        } catch (const NBCore::NBError& error) {
            if (!cancelled())
                m_message = error.errorDescription();
        } catch (...) {
            if (!cancelled())
                m_message = QStringLiteral("提醒设置暂时无法读取，请稍后再试。");
        }
    }
    emit stateChanged();
}

} // namespace Nembra
