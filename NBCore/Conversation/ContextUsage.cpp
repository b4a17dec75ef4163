/*
 * Decodes a context window report and derives a fill share, a band and a one-line summary from it.
 * fraction() is the gate for the other two: band() and summary() return nothing when it does,
 * which is why summary() may dereference both token counts and divide by the window. The figures
 * in the text are rounded with integers, and the unit suffix is added last.
 */
#include "NBCore/Conversation/ContextUsage.h"

#include "NBCore/JSON/Decoding.h"

namespace NBCore {

namespace {

// en_US grouping: a comma every three digits.
QString grouped(qint64 whole)
{
    QString digits = QString::number(whole);
    // Works from the right so that an inserted comma never shifts a position still to be visited:
    // 1234567 becomes 1234,567 and then 1,234,567.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

// `scaled` is the value in units of 10^-digits, already rounded; trailing zero digits are not written.
QString decimal(qint64 scaled, int digits)
{
    qint64 unit = 1;
    for (int i = 0; i < digits; ++i)
        unit *= 10;
    QString text = grouped(scaled / unit);
    // The remainder is padded on the left, or 105 with two digits would read 1.5 and not 1.05.
    QString fraction = QString::number(scaled % unit).rightJustified(digits, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += QLatin1Char('.') + fraction;
    return text;
}

// n / divisor rounded half away from zero, for n >= 0, in exact integer arithmetic so that ties such
// as 12,350 tokens (12.35K) are not decided by the binary representation of a double.
qint64 roundedQuotient(__int128 n, __int128 divisor)
{
    return qint64((2 * n + divisor) / (2 * divisor));
}

QString count(qint64 n)
{
    if (n < 1000)
        return QString::number(n);
    // 12350 gives (24700 + 100) / 200 = 124 tenths, written 12.4K.
    if (n < 1000000)
        return decimal(roundedQuotient(n, 100), 1) + QLatin1Char('K');
    return decimal(roundedQuotient(n, 10000), 2) + QLatin1Char('M');
}

QString percent(qint64 used, qint64 window)
{
    // The 128-bit product cannot overflow for large counts. A tiny but nonzero use is kept apart
    // from zero, which reads 0%.
    if (used > 0 && __int128(used) * 1000 < window)
        return QStringLiteral("<0.1%");
    return decimal(roundedQuotient(__int128(used) * 1000, window), 1) + QLatin1Char('%');
}

} // namespace

QString rawValue(ContextAction action)
{
    switch (action) {
    case ContextAction::Compact: return QStringLiteral("compact");
    case ContextAction::Cancel: return QStringLiteral("cancel");
    }
    return {};
}

std::optional<ContextAction> contextAction(const QString& rawValue)
{
    if (rawValue == QLatin1String("compact"))
        return ContextAction::Compact;
    if (rawValue == QLatin1String("cancel"))
        return ContextAction::Cancel;
    return std::nullopt;
}

bool ChatContextUsage::pending() const
{
    return status == QLatin1String("queued") || status == QLatin1String("compacting");
}

bool ChatContextUsage::canOptimize() const
{
    // An absent read_only does not block; an explicit true does.
    if (read_only == true)
        return false;
    return status == QLatin1String("ready") || status == QLatin1String("busy") || status == QLatin1String("failed");
}

std::optional<double> ChatContextUsage::fraction() const
{
    if (status == QLatin1String("unsupported") || !used_tokens || !window_tokens)
        return std::nullopt;
    if (*used_tokens < 0 || *window_tokens <= 0)
        return std::nullopt;
    return double(*used_tokens) / double(*window_tokens);
}

std::optional<ContextBand> ChatContextUsage::band() const
{
    const std::optional<double> share = fraction();
    if (!share)
        return std::nullopt;
    // Upper bounds are exclusive, so exactly 0.5 is already Yellow, and a share above 1 ends as
    // Red.
    if (*share < 0.5)
        return ContextBand::Green;
    if (*share < 0.65)
        return ContextBand::Yellow;
    if (*share < 0.8)
        return ContextBand::Orange;
    return ContextBand::Red;
}

std::optional<QString> ChatContextUsage::summary() const
{
    if (!fraction())
        return std::nullopt;
    return count(*used_tokens) + QStringLiteral(" / ") + count(*window_tokens) + QStringLiteral(" · ")
        + percent(*used_tokens, *window_tokens);
}

ChatContextUsage ChatContextUsage::fromJSON(const JSONObject& object)
{
    return ChatContextUsage{
        Decoding::required<QString>(object, u"status"),
        Decoding::optional<qint64>(object, u"used_tokens"),
        Decoding::optional<qint64>(object, u"window_tokens"),
        Decoding::optional<bool>(object, u"read_only"),
    };
}

} // namespace NBCore
