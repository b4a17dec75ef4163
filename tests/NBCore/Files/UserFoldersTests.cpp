/*
 * Checks that a test process keeps its settings, caches, runtime and temporary files inside the
 * folder named by NB_TEST_FOLDERS, by writing one setting and comparing the paths Qt reports with
 * that folder and with the user's home.
 */
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

// Every folder a test may write to lies inside the folder of this process, never in the user's home.
TEST(UserFolders, SettingsCachesAndRuntimeFilesStayInTheProcesssOwnFolder)
{
    NBTest::ensureCoreApplication();
    const QString own = qEnvironmentVariable("NB_TEST_FOLDERS");
    ASSERT_FALSE(own.isEmpty());
    // The user database still gives the real home when HOME points elsewhere.
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const QString realHome = QDir(QString::fromLocal8Bit(user->pw_dir)).canonicalPath();
    // QSettings builds its file name from these two names, so they are set before it is
    // constructed.
    QCoreApplication::setOrganizationName(QStringLiteral("NembraTests"));
    QCoreApplication::setApplicationName(QStringLiteral("UserFolders"));
    QSettings settings;
    settings.setValue(QStringLiteral("written"), true);
    // Writes the file now; its existence is checked at the end.
    settings.sync();
    const QString paths[] = {
        QDir::homePath(),
        settings.fileName(),
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
        QDir::tempPath(),
    };
    for (const QString& path : paths) {
        // The added slash keeps a sibling from matching: "/t/own2/x" begins with "/t/own" but not
        // with "/t/own/".
        EXPECT_TRUE(path.startsWith(own + QLatin1Char('/'))) << path.toStdString();
        EXPECT_FALSE(path.startsWith(realHome + QLatin1Char('/'))) << path.toStdString();
    }
    EXPECT_TRUE(QFile::exists(settings.fileName()));
    // Qt warns of a runtime folder that others may read.
    EXPECT_EQ(QFile::permissions(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

} // namespace
