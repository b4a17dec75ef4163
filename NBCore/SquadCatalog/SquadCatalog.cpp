#include "NBCore/SquadCatalog/SquadCatalog.h"

#include <QRegularExpression>

namespace NBCore::SquadCatalog {

namespace {

QRegularExpression wholeMatch(const QString& pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

bool matchesWhole(const QRegularExpression& expression, const QString& value)
{
    return expression.isValid() && expression.match(value).hasMatch();
}

} // namespace

bool matches(const QString& value, const QString& pattern)
{
    return matchesWhole(wholeMatch(pattern), value);
}

bool teamName(const QString& value)
{
    static const QRegularExpression expression = wholeMatch(QStringLiteral("[a-z](?:[a-z0-9-]{0,8}[a-z0-9])?"));
    return matchesWhole(expression, value);
}

bool modelName(const QString& value)
{
    static const QRegularExpression expression = wholeMatch(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._:/-]{0,127}"));
    return matchesWhole(expression, value);
}

} // namespace NBCore::SquadCatalog
