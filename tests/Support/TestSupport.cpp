#include "tests/Support/TestSupport.h"

#include <QDir>
#include <cstdlib>

#include "NBCore/Errors/NBError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>

#include <gtest/gtest.h>

namespace NBTest {

QString sharedFixturePath(const QString& relative)
{
    return QStringLiteral(NB_SHARED_FIXTURES "/") + relative;
}

QString testDataPath(const QString& relative)
{
    return QStringLiteral(NB_TEST_DATA "/") + relative;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

NBCore::JSONValue json(const char* text)
{
    try {
        return NBCore::JSONValue::parse(QByteArray(text));
    } catch (const NBCore::NBError& error) {
        ADD_FAILURE() << "bad JSON in test: " << error.what();
        return {};
    }
}

NBCore::JSONObject jsonObject(const char* text)
{
    const NBCore::JSONValue value = json(text);
    if (!value.isObject())
        ADD_FAILURE() << "JSON in test is not an object";
    return value.objectPtr() ? *value.objectPtr() : NBCore::JSONObject();
}

void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "nembra-tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void isolateTemporaryFolder()
{
    static const QByteArray folder = [] {
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/nembra-test-XXXXXX";
        const char* made = ::mkdtemp(pattern.data());
        return made ? QByteArray(made) : QByteArray();
    }();
    if (folder.isEmpty())
        return;
    static const bool cleanedUp = [] {
        return std::atexit([] { QDir(QString::fromLocal8Bit(folder)).removeRecursively(); }) == 0;
    }();
    Q_UNUSED(cleanedUp);
    qputenv("TMPDIR", folder);
}

} // namespace NBTest
