/*
 * Models the controller's ticket for one credential: decoding, checking, display texts and
 * sealing. fromJSON only decodes, and check() then compares the ticket with the request, the user
 * and the known provider hosts. canEnter tells whether input may be offered at a given moment, and
 * seal tests status and expiry again before it hands over to SecureInputEnvelope. The texts come
 * from the ticket's optional display values, each with a built-in fallback. acceptsSecureInput
 * stands apart and judges the server's address.
 */
#include "NBCore/SecureInput/SecureInputTicket.h"

#include "NBCore/APIClient/APIError.h"
#include "NBCore/JSON/Decoding.h"
#include "NBCore/SquadCatalog/SquadCatalog.h"
#include "NBCore/Text/DisplayText.h"

#include <QRegularExpression>
#include <QUrl>

namespace NBCore {

namespace {

struct StatusName {
    SecureInputTicket::Status status;
    QLatin1StringView raw;
};

// decodeStatus compares these names exactly, so a new Status needs a row here as well as a case in
// label().
constexpr StatusName statusNames[] = {
    {SecureInputTicket::Status::Pending, QLatin1StringView("pending")},
    {SecureInputTicket::Status::Processing, QLatin1StringView("processing")},
    {SecureInputTicket::Status::Saved, QLatin1StringView("saved")},
    {SecureInputTicket::Status::Cancelled, QLatin1StringView("cancelled")},
    {SecureInputTicket::Status::Conflict, QLatin1StringView("conflict")},
    {SecureInputTicket::Status::Failed, QLatin1StringView("failed")},
};

SecureInputTicket::Status decodeStatus(const JSONObject& object)
{
    const QString raw = Decoding::required<QString>(object, u"status");
    for (const StatusName& name : statusNames) {
        if (raw == name.raw)
            return name.status;
    }
    // A status outside the table fails the whole ticket instead of being mapped to a default.
    throw DecodeError(QStringLiteral("status：未知状态“%1”").arg(raw));
}

// An MCP connection may live anywhere, but its address must be a plain http(s) URL without
// credentials, query or fragment: the ticket must not smuggle a secret or a second target in it.
bool mcpEndpoint(const QString& endpoint)
{
    const QUrl url(endpoint, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (url.host().isEmpty())
        return false;
    // QUrl does not tell an empty user ("http://@host") from none, so look at the authority itself.
    const qsizetype authorityStart = endpoint.indexOf(QLatin1String("//"));
    if (authorityStart < 0)
        return false;
    // The authority ends at the first slash, question mark or hash after the two slashes. In
    // "//host/p@q" it is just "host", so an @ in the path is allowed, while "//user@host" is
    // refused.
    qsizetype authorityEnd = endpoint.size();
    for (QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = endpoint.indexOf(stop, authorityStart + 2);
        if (at >= 0 && at < authorityEnd)
            authorityEnd = at;
    }
    if (endpoint.mid(authorityStart + 2, authorityEnd - authorityStart - 2).contains(QLatin1Char('@')))
        return false;
    if (url.hasQuery() && !url.query(QUrl::FullyEncoded).isEmpty())
        return false;
    return !endpoint.contains(QLatin1Char('#'));
}

// An MCP ticket may name its own address but must use one of three credential types. Other
// providers must match their fixed endpoint character for character, and an unknown provider has
// none and so fails.
bool providerAndEndpoint(const SecureInputTicket& ticket, const SecureInputProviderHosts& hosts)
{
    if (ticket.provider == QLatin1String("mcp")) {
        const QString type = ticket.credentialType.value_or(QString());
        return mcpEndpoint(ticket.endpoint)
            && (type == QLatin1String("bearer") || type == QLatin1String("api-key") || type == QLatin1String("basic"));
    }
    const std::optional<QString> fixed = hosts.fixedEndpoint(ticket.provider);
    return fixed && ticket.endpoint == *fixed;
}

// For MCP and GitHub a model must be absent or empty; the other providers must name one. check()
// calls this after providerAndEndpoint, so here those are only openai and bailian.
bool modelRule(const SecureInputTicket& ticket)
{
    if (ticket.provider == QLatin1String("mcp") || ticket.provider == QLatin1String("github"))
        return ticket.model.value_or(QString()).isEmpty();
    return ticket.model && SquadCatalog::modelName(*ticket.model);
}

} // namespace

// The results are compared as plain strings, so even the closing slash of the GitHub path counts.
std::optional<QString> SecureInputProviderHosts::fixedEndpoint(const QString& provider) const
{
    if (provider == QLatin1String("openai"))
        return QStringLiteral("https://") + openAI + QStringLiteral("/v1");
    if (provider == QLatin1String("bailian"))
        return QStringLiteral("https://") + bailian + QStringLiteral("/compatible-mode/v1");
    if (provider == QLatin1String("github"))
        return QStringLiteral("https://") + gitHubMCP + QStringLiteral("/mcp/");
    return std::nullopt;
}

QString SecureInputTicket::label(Status status)
{
    // Without a default branch the compiler can warn about a status that has no label.
    switch (status) {
    case Status::Pending: return QStringLiteral("等待输入");
    case Status::Processing: return QStringLiteral("正在保存…");
    case Status::Saved: return QStringLiteral("已保存，待验证");
    case Status::Cancelled: return QStringLiteral("已取消");
    case Status::Conflict: return QStringLiteral("存在同名连接，原连接保留");
    case Status::Failed: return QStringLiteral("保存失败，请检查配置");
    }
    return {};
}

std::optional<QDateTime> SecureInputTicket::expiration() const
{
    // The internet date-time form only: a full date, "T", a full time, optional fractional seconds
    // and a zone. Qt's own ISO parser would also take a bare date or a space for the "T".
    static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral(
        R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):(\d{2})))")));
    const QRegularExpressionMatch match = form.match(expiresAt);
    if (!match.hasMatch())
        return std::nullopt;
    auto number = [&match](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int milliseconds = 0;
    // Cuts or pads the fraction to three digits: ".5" becomes 500 and ".123456" becomes 123.
    if (match.hasCaptured(7))
        milliseconds = match.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(number(4), number(5), number(6), milliseconds);
    // The pattern checks only digit counts; this refuses a 30 February, an hour 24 or a second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    // Group 8 is the "Z", which leaves the offset at zero.
    if (!match.hasCaptured(8)) {
        if (number(10) > 23 || number(11) > 59)
            return std::nullopt;
        // In seconds: +08:00 gives (8 * 60 + 0) * 60 = 28800, so 12:00 at that offset becomes
        // 04:00 UTC.
        offset = (number(10) * 60 + number(11)) * 60;
        if (match.capturedView(9) == u"-")
            offset = -offset;
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

bool SecureInputTicket::isMCPUpdate() const
{
    return provider == QLatin1String("mcp");
}

// Decides which character rule applies in both valid() and seal(): spaces and non-ASCII text pass
// only for a basic MCP credential. An absent credential type compares unequal and gives false.
bool SecureInputTicket::isPassword() const
{
    return isMCPUpdate() && credentialType == QLatin1String("basic");
}

bool SecureInputTicket::valid(const QString& credential) const
{
    return SecureInputEnvelope::valid(credential, isPassword());
}

bool SecureInputTicket::canEnter(const QDateTime& now) const
{
    const std::optional<QDateTime> expiry = expiration();
    // A ticket that expires exactly at `now` is already closed, and an unreadable expiry counts as
    // expired.
    if (status != Status::Pending || !expiry || *expiry <= now || !publicKey)
        return false;
    try {
        // Called only for its checks; the imported key is dropped. Each call decodes the key anew,
        // which is worth knowing before calling this often.
        SecureInputEnvelope::rsaKey(*publicKey);
        return true;
    } catch (const APIError&) {
        return false;
    }
}

// A conflict on an MCP ticket concerns the connection being updated, not a second one of the same
// name, hence the different wording.
QString SecureInputTicket::statusLabel() const
{
    if (isMCPUpdate() && status == Status::Conflict)
        return QStringLiteral("连接已变化，请重新发起");
    return label(status);
}

namespace {

// The member pointer picks which display text to read, so one helper serves all five. An empty
// result, from a missing display or from displayText, sends the caller to its fallback.
std::optional<QString> suggested(const std::optional<SecureInputTicket::Display>& display,
                                 std::optional<QString> SecureInputTicket::Display::*text, qsizetype limit)
{
    return display ? displayText((*display).*text, limit) : std::nullopt;
}

} // namespace

QString SecureInputTicket::title() const
{
    return suggested(display, &Display::title, 64).value_or(QStringLiteral("安全输入"));
}

QString SecureInputTicket::description() const
{
    if (const std::optional<QString> text = suggested(display, &Display::description, 160))
        return *text;
    if (isMCPUpdate())
        return QStringLiteral("用于更新此 MCP 连接的后端认证。");
    if (provider == QLatin1String("github"))
        return QStringLiteral("用于授权 GitHub 连接。");
    return QStringLiteral("用于配置模型连接。");
}

QString SecureInputTicket::label() const
{
    return suggested(display, &Display::label, 32).value_or(QStringLiteral("凭证"));
}

QString SecureInputTicket::placeholder() const
{
    return suggested(display, &Display::placeholder, 80).value_or(QStringLiteral("输入凭证"));
}

QString SecureInputTicket::submitLabel() const
{
    return suggested(display, &Display::submitLabel, 16).value_or(QStringLiteral("保存"));
}

std::optional<QString> SecureInputTicket::receipt() const
{
    const QString head = QStringLiteral("安全输入 · ") + name + QStringLiteral(" · ");
    switch (status) {
    case Status::Saved: return head + QStringLiteral("已保存，请验证连接。");
    case Status::Cancelled: return head + QStringLiteral("已取消。");
    // Goes through statusLabel() so that an MCP conflict keeps its own wording in the receipt.
    case Status::Conflict: return head + statusLabel() + QStringLiteral("。凭证未保存。");
    // Pending, processing and failed tickets leave no receipt; listing them keeps the switch
    // complete.
    case Status::Pending:
    case Status::Processing:
    case Status::Failed: return std::nullopt;
    }
    return std::nullopt;
}

SecureInputEnvelope SecureInputTicket::seal(const QString& credential, const QDateTime& now) const
{
    const std::optional<QDateTime> expiry = expiration();
    // Repeats the tests of canEnter because time may have passed since the input was offered. The
    // key is not tested here: an unusable one makes the envelope's seal throw.
    if (status != Status::Pending || !expiry || *expiry <= now || !publicKey)
        throw APIError::http(410, QStringLiteral("安全输入已失效"));
    return SecureInputEnvelope::seal(credential, id, *publicKey, isPassword());
}

// Throws one and the same error whichever rule fails. Status and public key are not looked at, so
// a ticket that passes may still be closed for input; canEnter decides that.
void SecureInputTicket::check(const QString& requestedID, const QString& user, const SecureInputProviderHosts& hosts) const
{
    // One letter or digit and up to 127 further characters, 128 in all; a name cannot start with a
    // dot, underscore or hyphen.
    static const QRegularExpression namePattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9_.-]{0,127}")));
    // providerAndEndpoint must stay ahead of modelRule, which takes a provider it does not name
    // for a model provider.
    const bool sound = providerAndEndpoint(*this, hosts)
        && id == requestedID
        && recipient == user
        && expiration().has_value()
        && namePattern.match(name).hasMatch()
        && !target.isEmpty() && plainScalars(target, 256)
        && modelRule(*this);
    if (!sound)
        throw APIError::invalidResponse();
}

SecureInputTicket::Display SecureInputTicket::Display::fromJSON(const JSONObject& object)
{
    // Filled by position, and all five share a type: the order must follow the declaration of
    // Display.
    return Display{
        Decoding::optional<QString>(object, u"title"),
        Decoding::optional<QString>(object, u"description"),
        Decoding::optional<QString>(object, u"label"),
        Decoding::optional<QString>(object, u"placeholder"),
        Decoding::optional<QString>(object, u"submitLabel"),
    };
}

SecureInputTicket SecureInputTicket::fromJSON(const JSONObject& object)
{
    SecureInputTicket ticket;
    ticket.id = Decoding::required<QString>(object, u"id");
    ticket.recipient = Decoding::required<QString>(object, u"recipient");
    ticket.provider = Decoding::required<QString>(object, u"provider");
    ticket.name = Decoding::required<QString>(object, u"name");
    ticket.target = Decoding::required<QString>(object, u"target");
    ticket.endpoint = Decoding::required<QString>(object, u"endpoint");
    // Kept as the raw text; expiration() parses it on each call, and check() refuses a ticket
    // where that fails.
    ticket.expiresAt = Decoding::required<QString>(object, u"expiresAt");
    ticket.model = Decoding::optional<QString>(object, u"model");
    ticket.credentialType = Decoding::optional<QString>(object, u"credentialType");
    ticket.status = decodeStatus(object);
    ticket.publicKey = Decoding::optional<QString>(object, u"publicKey");
    ticket.display = Decoding::optional<Display>(object, u"display");
    return ticket;
}

bool acceptsSecureInput(const ServerAddress& address)
{
    const QUrl base = address.baseURL();
    if (base.scheme().toLower() == QLatin1String("https"))
        return true;
    QString host = base.host().toLower();
    // Strips square brackets from both ends, so an IPv6 host written as [::1] compares equal to
    // ::1.
    while (host.startsWith(QLatin1Char('[')) || host.startsWith(QLatin1Char(']')))
        host.remove(0, 1);
    while (host.endsWith(QLatin1Char('[')) || host.endsWith(QLatin1Char(']')))
        host.chop(1);
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

} // namespace NBCore
