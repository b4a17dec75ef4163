/*
 * Checks server addresses, composes request URLs from them and reads pairing codes. The
 * constructor accepts typed text only after a chain of checks and keeps it as written; fromJSON
 * restores stored text by a separate route. urlText splits that text, adds encoded segments and
 * query pairs, and url merely parses the result. scannedEntry builds on the constructor and then
 * demands an exact canonical spelling.
 */
#include "NBCore/Models/ServerAddress.h"

#include "NBCore/APIClient/APIError.h"
#include "NBCore/JSON/Decoding.h"
#include "NBCore/Text/CodePointOrder.h"

#include <arpa/inet.h>

#include <algorithm>

namespace NBCore {

namespace {

struct URLParts {
    QString prefix;                // scheme "://" authority, as written
    QString path;                  // percent-encoded path, as written
    std::optional<QString> query;  // text after "?", when there is a "?"
    std::optional<QString> fragment;
};

// Splits URL text into its parts without normalising anything (QUrl would lower-case the host).
URLParts splitURL(const QString& text)
{
    URLParts parts;
    qsizetype position = text.indexOf(QLatin1Char(':'));
    // Without a colon the scan starts at 0, so text such as "//host/a" still has its authority
    // recognised.
    position = position < 0 ? 0 : position + 1;
    if (text.mid(position, 2) == QLatin1String("//")) {
        position += 2;
        while (position < text.size() && !QStringLiteral("/?#").contains(text.at(position)))
            ++position;
    }
    parts.prefix = text.left(position);
    qsizetype pathEnd = position;
    while (pathEnd < text.size() && text.at(pathEnd) != QLatin1Char('?') && text.at(pathEnd) != QLatin1Char('#'))
        ++pathEnd;
    parts.path = text.mid(position, pathEnd - position);
    qsizetype rest = pathEnd;
    if (rest < text.size() && text.at(rest) == QLatin1Char('?')) {
        const qsizetype hash = text.indexOf(QLatin1Char('#'), rest);
        const qsizetype end = hash < 0 ? text.size() : hash;
        // A "?" with nothing after it gives a present but empty query, unlike no "?" at all, so
        // urlText can write the bare "?" back.
        parts.query = text.mid(rest + 1, end - rest - 1);
        rest = end;
    }
    if (rest < text.size() && text.at(rest) == QLatin1Char('#'))
        parts.fragment = text.mid(rest + 1);
    return parts;
}

QString authorityOf(const QString& text)
{
    const qsizetype start = text.indexOf(QLatin1String("://"));
    if (start < 0)
        return {};
    qsizetype end = start + 3;
    while (end < text.size() && !QStringLiteral("/?#").contains(text.at(end)))
        ++end;
    return text.mid(start + 3, end - start - 3);
}

// Whether the written authority has a ":" right after its host.
bool colonFollowsHost(const QString& authority)
{
    // When there is no "@", lastIndexOf gives -1 and the +1 keeps the whole authority.
    const QString hostAndPort = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    if (hostAndPort.startsWith(QLatin1Char('['))) {
        // Colons inside brackets belong to the IPv6 literal: "[::1]:8448" has a port colon,
        // "[::1]" has none.
        const qsizetype close = hostAndPort.indexOf(QLatin1Char(']'));
        return close >= 0 && close + 1 < hostAndPort.size() && hostAndPort.at(close + 1) == QLatin1Char(':');
    }
    return hostAndPort.contains(QLatin1Char(':'));
}

QString encodeComponent(const QString& text)
{
    // Everything but the unreserved characters, with upper-case hex; so "+" is always "%2B".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

bool isIPLiteral(const QString& host)
{
    const QByteArray bytes = host.toLatin1();
    // Sixteen bytes hold an IPv6 address, the larger of the two results; only the return value is
    // used.
    unsigned char buffer[16];
    return inet_pton(AF_INET, bytes.constData(), buffer) == 1 || inet_pton(AF_INET6, bytes.constData(), buffer) == 1;
}

bool isHexDigits(const QString& text)
{
    // Plain ASCII ranges, since QChar::isDigit would also accept digits of other scripts. Empty
    // text passes, so the caller checks the length itself.
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    });
}

} // namespace

ServerAddress::ServerAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || trimmed.contains(QLatin1Char(' ')))
        throw APIError::invalidAddress();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw APIError::invalidAddress();
    if (url.host().isEmpty())
        throw APIError::invalidAddress();
    const QString authority = authorityOf(trimmed);
    // User info, a query or a fragment is refused in a typed address; looking for "?" and "#" in
    // the text itself also catches them when nothing follows.
    if (authority.contains(QLatin1Char('@')) || url.hasQuery() || url.hasFragment()
        || trimmed.contains(QLatin1Char('?')) || trimmed.contains(QLatin1Char('#')))
        throw APIError::invalidAddress();
    if (colonFollowsHost(authority) && (url.port() < 1 || url.port() > 65535))
        throw APIError::invalidAddress();
    m_base = trimmed;
}

bool ServerAddress::usesUnencryptedHTTP() const
{
    const qsizetype colon = m_base.indexOf(QLatin1Char(':'));
    return colon > 0 && m_base.left(colon).toLower() == QLatin1String("http");
}

QByteArray ServerAddress::urlText(const QStringList& path, const QMap<QString, QString>& query) const
{
    const URLParts parts = splitURL(m_base);
    QStringList segments;
    QString basePath = parts.path;
    while (basePath.startsWith(QLatin1Char('/')))
        basePath.remove(0, 1);
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    // The base path is already percent-encoded and is added as it stands; encoding it again would
    // turn each "%" into "%25".
    if (!basePath.isEmpty())
        segments.append(basePath);
    for (const QString& element : path)
        segments.append(encodeComponent(element));

    QString text = parts.prefix + QLatin1Char('/') + segments.join(QLatin1Char('/'));
    // Query pairs replace the base's own query rather than joining it; that query survives only
    // when no pairs are given.
    if (query.isEmpty()) {
        if (parts.query)
            text += QLatin1Char('?') + *parts.query;
    } else {
        QStringList keys = query.keys();
        // QMap yields its keys in UTF-16 order, which places characters from U+10000 up before
        // U+E000 to U+FFFF; this sort puts them in code point order.
        std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return codePointLess(a, b); });
        QStringList items;
        for (const QString& key : keys)
            items.append(encodeComponent(key) + QLatin1Char('=') + encodeComponent(query.value(key)));
        text += QLatin1Char('?') + items.join(QLatin1Char('&'));
    }
    if (parts.fragment)
        text += QLatin1Char('#') + *parts.fragment;
    return text.toUtf8();
}

QUrl ServerAddress::url(const QStringList& path, const QMap<QString, QString>& query) const
{
    // The text is already encoded, so it is parsed as such; text that QUrl rejects gives an
    // invalid URL, not an exception.
    return QUrl::fromEncoded(urlText(path, query), QUrl::StrictMode);
}

std::optional<ServerAddress::PairingEntry> ServerAddress::scannedEntry(const QString& text)
{
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    // The fragment is cut off first because the constructor refuses any "#".
    const QString addressText = hash < 0 ? text : text.left(hash);
    if (!addressText.startsWith(QLatin1String("https://")))
        return std::nullopt;
    std::optional<ServerAddress> address;
    try {
        address.emplace(addressText);
    } catch (const APIError&) {
        // A bad address in a scanned code is an ordinary "no entry" for the caller, not an error.
        return std::nullopt;
    }
    // The host as written: QUrl would lower-case and compress an IPv6 literal, and the entry must
    // match its own canonical text, not the parser's.
    const QString authority = authorityOf(addressText);
    QString host;
    if (authority.startsWith(QLatin1Char('['))) {
        host = authority.mid(1, authority.indexOf(QLatin1Char(']')) - 1);
    } else {
        // Without a port indexOf gives -1, and left(-1) returns the whole string, which is then
        // the host.
        host = authority.left(authority.indexOf(QLatin1Char(':')));
    }
    const QUrl url = address->baseURL();
    if (!isIPLiteral(host))
        return std::nullopt;
    QString canonical = QStringLiteral("https://")
        + (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host);
    if (url.port() >= 0)
        canonical += QLatin1Char(':') + QString::number(url.port());
    if (addressText != canonical)
        return std::nullopt;
    if (hash < 0)
        return PairingEntry{addressText, std::nullopt};
    const QString parameter = text.mid(hash + 1);
    const QLatin1String name("nb-ca-sha256=");
    // Once there is a "#", a complete fingerprint must follow; a bare "#" yields no entry, not one
    // without a fingerprint.
    if (!parameter.startsWith(name))
        return std::nullopt;
    const QString digits = parameter.mid(name.size());
    if (digits.size() != 64 || !isHexDigits(digits))
        return std::nullopt;
    // Upper case gives fingerprints one form, so entries that differ only in hex case compare
    // equal.
    return PairingEntry{addressText, digits.toUpper()};
}

JSONObject ServerAddress::toJSON() const
{
    return JSONObject{{QStringLiteral("base"), JSONValue(m_base)}};
}

ServerAddress ServerAddress::fromJSON(const JSONObject& object)
{
    const QString base = Decoding::required<QString>(object, u"base");
    const QUrl url(base);
    if (!url.isValid() || url.scheme().isEmpty())
        throw DecodeError(QStringLiteral("base：不是网址"));
    // The Stored tag selects the private constructor, which keeps the text untrimmed. Stored text
    // needs only to parse and have a scheme, so it may hold a query or fragment, which urlText
    // carries over.
    return ServerAddress(Stored{}, base);
}

} // namespace NBCore
