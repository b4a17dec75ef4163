#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The one way the interface writes dates, times and sizes: numeric dates, short times without seconds
// and sizes in decimal units, in the system's locale; in Chinese when the process has no language of
// its own (the C or POSIX locale), as the interface is Chinese.
namespace NBCore::DisplayFormat {

QLocale locale();
// "2026/12/28"
QString date(const QDate& date);
// "2026年12月28日": the locale's written form without the weekday, where a list has room for it.
QString writtenDate(const QDate& date);
// "02:23"
QString time(const QTime& time);
// "2026/12/28 02:23", in local time.
QString dateTime(const QDateTime& moment);
// "62 字节", "1.5 kB"
QString dataSize(qint64 bytes);

} // namespace NBCore::DisplayFormat
