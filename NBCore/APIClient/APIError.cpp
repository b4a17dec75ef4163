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

APIError::APIError(Kind kind, int status, QString message)
    : NBError(describe(kind, status, message)), m_kind(kind), m_status(status), m_message(std::move(message))
{
}

APIError APIError::http(int status, const QString& message)
{
    return APIError(Kind::Http, status, message);
}

APIError APIError::invalidAddress()
{
    return APIError(Kind::InvalidAddress, 0, QString());
}

APIError APIError::invalidResponse()
{
    return APIError(Kind::InvalidResponse, 0, QString());
}

} // namespace NBCore
