#include "Nembra/App/QuitOnSignals.h"
#include "tests/Nembra/App/AppTestSupport.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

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

} // namespace
