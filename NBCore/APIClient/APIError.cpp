/*
 * Builds the errors that deployment requests fail with, and the Chinese text the user reads for
 * them. The static factories are the way in, because the constructor is private: each fixes a
 * kind, a status and a message, and describe() turns these three into the text handed to NBError.
 * Kind, status and message are also kept apart from that text, so callers can branch on them
 * without parsing it. reasonPhrase() is a separate lookup that gives wording for a bare status
 * code.
 */
#include "NBCore/APIClient/APIError.h"

namespace NBCore {

namespace {

QString describe(APIError::Kind kind, int status, const QString& message)
{
    // Every kind but Http returns here and ignores status and message. A new kind without a case
    // would fall through to the status switch with whatever status its factory passes; with 0 it
    // would read "请求失败（0）：".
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
    // 401 and 413 have fixed texts that drop the message; 403, 404 and the default append it. A
    // caller that needs the server's words after a 401 must read message().
    switch (status) {
    case 401: return QStringLiteral("登录已失效，请退出后重新登录。");
    case 403: return QStringLiteral("当前账号没有访问权限：") + message;
    case 404: return QStringLiteral("服务未提供此接口，请确认地址和 NB 版本。") + message;
    case 413: return QStringLiteral("文件超过服务器允许的大小，请选择较小的文件。");
    // arg() fills only the literal, before the message is appended, so a "%1" inside the server's
    // message stays as it is. Status 500 with message "x" gives "请求失败（500）：x".
    default: return QStringLiteral("请求失败（%1）：").arg(status) + message;
    }
}

} // namespace

QString reasonPhrase(int status)
{
    switch (status) {
    case 100: return QStringLiteral("继续");
    case 101: return QStringLiteral("切换协议");
    case 200: return QStringLiteral("成功");
    case 201: return QStringLiteral("已创建");
    case 202: return QStringLiteral("已接受");
    case 203: return QStringLiteral("非权威信息");
    case 204: return QStringLiteral("无内容");
    case 205: return QStringLiteral("重置内容");
    case 206: return QStringLiteral("部分内容");
    case 300: return QStringLiteral("多种选择");
    case 301: return QStringLiteral("已永久移动");
    case 302: return QStringLiteral("已找到");
    case 303: return QStringLiteral("参见其他位置");
    case 304: return QStringLiteral("未修改");
    case 305: return QStringLiteral("使用代理");
    case 307: return QStringLiteral("临时重定向");
    case 308: return QStringLiteral("永久重定向");
    case 400: return QStringLiteral("请求无效");
    case 401: return QStringLiteral("未授权");
    case 402: return QStringLiteral("需要付款");
    case 403: return QStringLiteral("禁止访问");
    case 404: return QStringLiteral("未找到");
    case 405: return QStringLiteral("不允许此方法");
    case 406: return QStringLiteral("无法接受");
    case 407: return QStringLiteral("需要代理认证");
    case 408: return QStringLiteral("请求超时");
    case 409: return QStringLiteral("冲突");
    case 410: return QStringLiteral("已不存在");
    case 411: return QStringLiteral("需要内容长度");
    case 412: return QStringLiteral("前提条件不满足");
    case 413: return QStringLiteral("内容过大");
    case 414: return QStringLiteral("地址过长");
    case 415: return QStringLiteral("不支持的媒体类型");
    case 416: return QStringLiteral("范围无法满足");
    case 417: return QStringLiteral("期望无法满足");
    case 421: return QStringLiteral("请求发往了错误的服务器");
    case 422: return QStringLiteral("内容无法处理");
    case 423: return QStringLiteral("已锁定");
    case 424: return QStringLiteral("依赖的请求失败");
    case 425: return QStringLiteral("请求过早");
    case 426: return QStringLiteral("需要升级协议");
    case 428: return QStringLiteral("需要前提条件");
    case 429: return QStringLiteral("请求过多");
    case 431: return QStringLiteral("请求头过大");
    case 451: return QStringLiteral("因法律原因不可用");
    case 500: return QStringLiteral("服务器内部错误");
    case 501: return QStringLiteral("未实现");
    case 502: return QStringLiteral("网关错误");
    case 503: return QStringLiteral("服务不可用");
    case 504: return QStringLiteral("网关超时");
    case 505: return QStringLiteral("不支持的 HTTP 版本");
    case 506: return QStringLiteral("内容协商循环");
    case 507: return QStringLiteral("存储空间不足");
    case 508: return QStringLiteral("检测到循环");
    case 511: return QStringLiteral("需要网络认证");
    default: break;
    }
    // Codes missing from the table fall back to their class by integer division: 418 / 100 is 4
    // and gives "请求错误", 299 gives "成功", while 0 or 600 gives "未知状态".
    switch (status / 100) {
    case 1: return QStringLiteral("信息");
    case 2: return QStringLiteral("成功");
    case 3: return QStringLiteral("重定向");
    case 4: return QStringLiteral("请求错误");
    case 5: return QStringLiteral("服务器错误");
    default: return QStringLiteral("未知状态");
    }
}

// The base class is initialised before the members, so describe() still reads the full message; it
// is moved into m_message only afterwards.
APIError::APIError(Kind kind, int status, QString message)
    : NBError(describe(kind, status, message)), m_kind(kind), m_status(status), m_message(std::move(message))
{
}

APIError APIError::http(int status, const QString& message)
{
    return APIError(Kind::Http, status, message);
}

// Rethrowing is the way to look inside an exception_ptr, and the catch-all keeps foreign
// exceptions from leaving this noexcept function. The pointer must not be null, as
// std::rethrow_exception requires. An error from dashboardMissing() also yields 401 here, so a
// caller deciding whether to sign the user out needs isUnauthorized() instead.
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

// The flag is set after construction because the constructor has no parameter for it. The text is
// the ordinary 401 one, so "Dashboard" shows up only in message().
APIError APIError::dashboardMissing()
{
    APIError error(Kind::Http, 401, QStringLiteral("Dashboard"));
    error.m_dashboardMissing = true;
    return error;
}

} // namespace NBCore
