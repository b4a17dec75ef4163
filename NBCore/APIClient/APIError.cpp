#include "NBCore/APIClient/APIError.h"

namespace NBCore {

namespace {

QString describe(APIError::Kind kind, int status, const QString& message)
{
    switch (kind) {
    case APIError::Kind::InvalidAddress:
        return QStringLiteral("请输入完整的 http:// 或 https:// 服务地址，不要包含账号、密码或查询参数。");
    case APIError::Kind::InvalidResponse:
        return QStringLiteral("服务返回了无法识别的响应。");
    case APIError::Kind::ReplyTooLarge:
        return QStringLiteral("服务返回的内容超出允许的大小，已停止接收。");
    case APIError::Kind::Http:
        break;
    }
    switch (status) {
    case 401: return QStringLiteral("登录已失效，请退出后重新登录。");
    case 403: return QStringLiteral("当前账号没有访问权限：") + message;
    case 404: return QStringLiteral("服务未提供此接口，请确认地址和 NB 版本。") + message;
    case 413: return QStringLiteral("文件超过服务器允许的大小，请选择较小的文件。");
    default: return QStringLiteral("请求失败（%1）：").arg(status) + message;
    }
}

} // namespace

QString reasonPhrase(int status)
{
    switch (status) {
    case 100: return QStringLiteral("continue");
    case 101: return QStringLiteral("switching protocols");
    case 200: return QStringLiteral("ok");
    case 201: return QStringLiteral("created");
    case 202: return QStringLiteral("accepted");
    case 203: return QStringLiteral("non-authoritative information");
    case 204: return QStringLiteral("no content");
    case 205: return QStringLiteral("reset content");
    case 206: return QStringLiteral("partial content");
    case 300: return QStringLiteral("multiple choices");
    case 301: return QStringLiteral("moved permanently");
    case 302: return QStringLiteral("found");
    case 303: return QStringLiteral("see other");
    case 304: return QStringLiteral("not modified");
    case 305: return QStringLiteral("use proxy");
    case 307: return QStringLiteral("temporary redirect");
    case 308: return QStringLiteral("permanent redirect");
    case 400: return QStringLiteral("bad request");
    case 401: return QStringLiteral("unauthorized");
    case 402: return QStringLiteral("payment required");
    case 403: return QStringLiteral("forbidden");
    case 404: return QStringLiteral("not found");
    case 405: return QStringLiteral("method not allowed");
    case 406: return QStringLiteral("not acceptable");
    case 407: return QStringLiteral("proxy authentication required");
    case 408: return QStringLiteral("request timeout");
    case 409: return QStringLiteral("conflict");
    case 410: return QStringLiteral("gone");
    case 411: return QStringLiteral("length required");
    case 412: return QStringLiteral("precondition failed");
    case 413: return QStringLiteral("content too large");
    case 414: return QStringLiteral("uri too long");
    case 415: return QStringLiteral("unsupported media type");
    case 416: return QStringLiteral("range not satisfiable");
    case 417: return QStringLiteral("expectation failed");
    case 421: return QStringLiteral("misdirected request");
    case 422: return QStringLiteral("unprocessable content");
    case 423: return QStringLiteral("locked");
    case 424: return QStringLiteral("failed dependency");
    case 425: return QStringLiteral("too early");
    case 426: return QStringLiteral("upgrade required");
    case 428: return QStringLiteral("precondition required");
    case 429: return QStringLiteral("too many requests");
    case 431: return QStringLiteral("request header fields too large");
    case 451: return QStringLiteral("unavailable for legal reasons");
    case 500: return QStringLiteral("internal server error");
    case 501: return QStringLiteral("not implemented");
    case 502: return QStringLiteral("bad gateway");
    case 503: return QStringLiteral("service unavailable");
    case 504: return QStringLiteral("gateway timeout");
    case 505: return QStringLiteral("http version not supported");
    case 506: return QStringLiteral("variant also negotiates");
    case 507: return QStringLiteral("insufficient storage");
    case 508: return QStringLiteral("loop detected");
    case 511: return QStringLiteral("network authentication required");
    default: break;
    }
    switch (status / 100) {
    case 1: return QStringLiteral("informational");
    case 2: return QStringLiteral("success");
    case 3: return QStringLiteral("redirection");
    case 4: return QStringLiteral("client error");
    case 5: return QStringLiteral("server error");
    default: return QStringLiteral("unknown status");
    }
}

APIError::APIError(Kind kind, int status, QString message)
    : NBError(describe(kind, status, message)), m_kind(kind), m_status(status), m_message(std::move(message))
{
}

APIError APIError::http(int status, const QString& message)
{
    return APIError(Kind::Http, status, message);
}

int APIError::httpStatus(const std::exception_ptr& failure) noexcept
{
    try {
        std::rethrow_exception(failure);
    } catch (const APIError& error) {
        return error.kind() == Kind::Http ? error.status() : 0;
    } catch (...) {
    }
    return 0;
}

APIError APIError::invalidAddress()
{
    return APIError(Kind::InvalidAddress, 0, QString());
}

APIError APIError::invalidResponse()
{
    return APIError(Kind::InvalidResponse, 0, QString());
}

APIError APIError::replyTooLarge()
{
    return APIError(Kind::ReplyTooLarge, 0, QString());
}

APIError APIError::dashboardMissing()
{
    APIError error(Kind::Http, 401, QStringLiteral("Dashboard"));
    error.m_dashboardMissing = true;
    return error;
}

} // namespace NBCore
