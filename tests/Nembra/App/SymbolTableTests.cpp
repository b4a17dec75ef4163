// The one icon table against every symbol the room feed and the step rows can name.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/App/Symbols.h"
#include "Nembra/Feed/ToolActivity.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(SymbolTable, EverySymbolOfAToolStepHasAnIcon)
{
    NBAppTest::ensureApplication();
    QStringList symbols = Nembra::ToolActivity::symbols();
    ASSERT_GE(symbols.size(), 10);
    // The step states.
    symbols += {QStringLiteral("exclamationmark.circle"), QStringLiteral("checkmark.circle"), QStringLiteral("circle.dotted"),
                QStringLiteral("clock")};
    for (const QString& symbol : std::as_const(symbols)) {
        const QString icon = Nembra::Symbols::icon(symbol);
        EXPECT_FALSE(icon.isEmpty()) << symbol.toStdString();
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/qt/qml/Nembra/App/Icons/%1.svg").arg(icon))) << symbol.toStdString();
    }
}
