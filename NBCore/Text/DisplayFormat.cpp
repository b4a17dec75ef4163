#include "NBCore/Text/DisplayFormat.h"

#include <QRegularExpression>

namespace NBCore::DisplayFormat {

QLocale locale()
{
    const QLocale system;
    return system.language() == QLocale::C ? QLocale(QLocale::Chinese, QLocale::China) : system;
}

QString date(const QDate& date)
{
    return locale().toString(date, QLocale::ShortFormat);
}

QString writtenDate(const QDate& date)
{
    const QLocale shown = locale();
    QString format = shown.dateFormat(QLocale::LongFormat);
    // The weekday and whatever joins it to the rest ("dddd, d MMMM yyyy", "yyyy年M月d日dddd").
    static const QRegularExpression weekday(QStringLiteral("[,\\s]*d{4}[,\\s]*"));
    format.replace(weekday, QStringLiteral(" "));
    return shown.toString(date, format.trimmed());
}

QString time(const QTime& time)
{
    const QLocale shown = locale();
    // Some locales write seconds even in their short form.
    QString format = shown.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[^hHmaAp]*s+"));
    format.remove(seconds);
    return shown.toString(time, format);
}

QString dateTime(const QDateTime& moment)
{
    const QDateTime local = moment.toLocalTime();
    return date(local.date()) + QLatin1Char(' ') + time(local.time());
}

QString dataSize(qint64 bytes)
{
    return locale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace NBCore::DisplayFormat
