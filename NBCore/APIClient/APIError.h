#pragma once

#include "NBCore/Errors/NBError.h"

namespace NBCore {

// The error of every request to a deployment, with the text the user reads.
class APIError : public NBError {
public:
    enum class Kind { Http, InvalidAddress, InvalidResponse, ReplyTooLarge };

    static APIError http(int status, const QString& message);
    // The HTTP status of a failure that is an APIError of Kind::Http; 0 for any other failure.
    static int httpStatus(const std::exception_ptr& failure) noexcept;
    static APIError invalidAddress();
    static APIError invalidResponse();
    // A reply body that announced or reached more bytes than its request allows; reading stopped there.
    static APIError replyTooLarge();
    // The 401 "Dashboard" of a dashboard request for an account that has no dashboard access. It says
    // nothing about the account's own session, so it must never sign the user out: isUnauthorized()
    // is false for it.
    static APIError dashboardMissing();

    Kind kind() const noexcept { return m_kind; }
    // The HTTP status for Kind::Http, 0 otherwise.
    int status() const noexcept { return m_status; }
    // The server's message (or reason phrase) for Kind::Http, empty otherwise.
    const QString& message() const noexcept { return m_message; }
    bool isUnauthorized() const noexcept { return m_kind == Kind::Http && m_status == 401 && !m_dashboardMissing; }
    bool isDashboardMissing() const noexcept { return m_dashboardMissing; }

private:
    APIError(Kind kind, int status, QString message);

    Kind m_kind;
    int m_status;
    QString m_message;
    bool m_dashboardMissing = false;
};

// The reason phrase of an HTTP status in the user's Chinese ("未找到"), from our own table: servers'
// phrases vary, are English and HTTP/2 carries none. Unknown codes get the phrase of their class ("请求错误").
QString reasonPhrase(int status);

} // namespace NBCore
