#include "NBCore/Text/DisplayFormat.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace NBCore;

// The tests run under LANG=C.UTF-8 and TZ=UTC, as a process without a language of its own does.
TEST(DisplayFormat, WithoutALanguageDatesTimesAndSizesAreChineseNumericAndWithoutSeconds)
{
    ASSERT_EQ(QLocale().language(), QLocale::C);
    const QDateTime moment(QDate(2026, 12, 28), QTime(2, 23, 40), QTimeZone::utc());
    EXPECT_EQ(DisplayFormat::date(moment.date()), QStringLiteral("2026/12/28"));
    EXPECT_EQ(DisplayFormat::time(moment.time()), QStringLiteral("02:23"));
    EXPECT_EQ(DisplayFormat::dateTime(moment), QStringLiteral("2026/12/28 02:23"));
    EXPECT_EQ(DisplayFormat::writtenDate(moment.date()), QStringLiteral("2026年12月28日"));
    const std::pair<qint64, const char*> sizes[] = {
        {0, "0 字节"}, {62, "62 字节"}, {1500, "1.5 kB"}, {1'500'000, "1.5 MB"}, {3'200'000'000, "3.2 GB"}};
    for (const auto& [bytes, shown] : sizes)
        EXPECT_EQ(DisplayFormat::dataSize(bytes), QString::fromUtf8(shown)) << bytes;
}

TEST(DisplayFormat, ALanguageOfTheSystemIsKeptAndItsSecondsAreDropped)
{
    // The written date drops the weekday and what joins it to the rest.
    const struct {
        QLocale locale;
        const char* dateTime;
        const char* written;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "12/28/26 2:23 AM", "December 28, 2026"},
        {QLocale(QLocale::German, QLocale::Germany), "28.12.26 02:23", "28. Dezember 2026"},
        {QLocale(QLocale::Chinese, QLocale::China), "2026/12/28 02:23", "2026年12月28日"},
    };
    for (const auto& c : cases) {
        QLocale::setDefault(c.locale);
        EXPECT_EQ(DisplayFormat::dateTime(QDateTime(QDate(2026, 12, 28), QTime(2, 23, 40), QTimeZone::utc())),
                  QString::fromUtf8(c.dateTime))
            << c.locale.name().toStdString();
        EXPECT_EQ(DisplayFormat::writtenDate(QDate(2026, 12, 28)), QString::fromUtf8(c.written)) << c.locale.name().toStdString();
    }
    QLocale::setDefault(QLocale::c());
}

} // namespace
