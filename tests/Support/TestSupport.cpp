/*
 * Helpers for locating and reading test data, running an event loop and giving the process its own
 * folders. The reading and parsing helpers record a non-fatal GoogleTest failure and return an
 * empty or default value, so the calling test runs on. Folder setup works through environment
 * variables, so it has to come before code that reads them.
 */
#include "tests/Support/TestSupport.h"

#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <utility>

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
    // The pointer is null for anything but an object, and the caller then gets an empty one.
    return value.objectPtr() ? *value.objectPtr() : NBCore::JSONObject();
}

void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps references to these, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "nembra-tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// The condition is tested before the deadline, so one that already holds succeeds even with a zero
// timeout, and one met during the last wait still counts.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        // Ends each round after about 5 ms, so the condition is polled even when no event arrives.
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void isolateUserFolders()
{
    // Set for the children too, so that a folder a test hands to its child is the one the child uses.
    static const char marker[] = "NB_TEST_FOLDERS";
    if (qEnvironmentVariableIsSet(marker))
        return;
    // Read before the loop below replaces TMPDIR.
    const QByteArray base = qEnvironmentVariableIsEmpty("TMPDIR") ? QByteArray("/tmp") : qgetenv("TMPDIR");
    QByteArray pattern = base + "/nembra-test-XXXXXX";
    // Fills in the X's in place, so the pattern then holds the real path. On failure the process
    // exits rather than run tests in the user's own folders.
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    // Static so that the captureless exit handler can reach it. Being built before that handler is
    // registered, it is destroyed only after the handler has run.
    static const QByteArray root = pattern;
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "/home"},
        {"XDG_CONFIG_HOME", "/home/.config"},
        {"XDG_DATA_HOME", "/home/.local/share"},
        {"XDG_STATE_HOME", "/home/.local/state"},
        {"XDG_CACHE_HOME", "/home/.cache"},
        {"XDG_RUNTIME_DIR", "/runtime"},
        {"TMPDIR", "/tmp"},
    };
    for (const auto& [variable, relative] : folders) {
        const QByteArray path = root + relative;
        QDir().mkpath(QString::fromLocal8Bit(path));
        // Readable by its owner only, as a runtime folder must be (Qt warns otherwise).
        ::chmod(path.constData(), 0700);
        qputenv(variable, path);
    }
    // Only the presence of the marker is checked; children inherit it along with the folders.
    qputenv(marker, root);
    // Registered first, so it runs after every other exit handler that might still write a file.
    std::atexit([] { QDir(QString::fromLocal8Bit(root)).removeRecursively(); });
}

} // namespace NBTest
