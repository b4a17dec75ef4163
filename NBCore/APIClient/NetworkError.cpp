/*
 * Gives each failure kind one fixed sentence for the user, which the constructor passes to NBError
 * while keeping the kind itself for callers.
 */
#include "NBCore/APIClient/NetworkError.h"

namespace NBCore {

namespace {

QString describe(NetworkError::Kind kind)
{
    switch (kind) {
    case NetworkError::Kind::Unreachable:
        return QStringLiteral("无法连接到服务器，请检查地址和网络。");
    case NetworkError::Kind::TimedOut:
        return QStringLiteral("服务器长时间没有响应，请求已超时。");
    case NetworkError::Kind::ConnectionLost:
        return QStringLiteral("与服务器的连接在响应完成前中断。");
    case NetworkError::Kind::UntrustedServer:
        return QStringLiteral("无法建立安全连接：服务器证书未通过验证。");
    case NetworkError::Kind::Cancelled:
        return QStringLiteral("请求已取消。");
    // Takes the general text below. Having no default label lets compilers point out a new kind
    // that is not handled.
    case NetworkError::Kind::Other:
        break;
    }
    return QStringLiteral("网络请求失败，请稍后重试。");
}

} // namespace

NetworkError::NetworkError(Kind kind) : NBError(describe(kind)), m_kind(kind) {}

} // namespace NBCore
