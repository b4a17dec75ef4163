#include "Nembra/App/QuitOnSignals.h"
#include "tests/Nembra/App/AppTestSupport.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace {

// Without the handler either signal ends the test process itself.
TEST(QuitSignals, TermAndIntEndTheEventLoopAsAWindowsCloseDoesAndTheProcessLivesOn)
{
    NBAppTest::ensureApplication();
    for (const int signal : {SIGTERM, SIGINT}) {
        Nembra::QuitOnSignals quitting;
        QTimer::singleShot(0, [signal] { ::raise(signal); });
        QTimer failing;
        QObject::connect(&failing, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        failing.start(std::chrono::seconds(20));
        EXPECT_EQ(QCoreApplication::exec(), 0) << "signal " << signal;
    }
}

// A signal lands between any two statements of the program, so its handler leaves errno as it found
// it, also once the quit pipe is full and its write fails.
TEST(QuitSignals, TheHandlerLeavesErrnoAsItFoundIt)
{
    NBAppTest::ensureApplication();
    const Nembra::QuitOnSignals quitting;
    // Far more than the pipe holds, since every unread signal leaves a byte in it.
    for (int signal = 0; signal < 100'000; ++signal) {
        errno = EDOM;
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(errno, EDOM) << "after signal " << signal;
    }
}

} // namespace
