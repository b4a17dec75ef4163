#pragma once

#include <QCoreApplication>
#include <QStandardPaths>

namespace NBBench {

// The process's application: test-mode paths, so that a benchmark never reads or writes the user's files.
template<typename App = QCoreApplication>
struct BenchApplication {
    BenchApplication() { QStandardPaths::setTestModeEnabled(true); }
    int argc = 1;
    char name[6] = "bench";
    char* argv[2] = {name, nullptr};
    App app{argc, argv};
};

// The process's one application of that kind, made on first use and never destroyed: Qt's clean-up in an
// application's destructor can fail once static destruction has begun, and the process ends right after anyway.
// A fixture takes it as its first member, so that it exists before any member that needs it (the
// workspace's network sessions do).
template<typename Made>
const Made& madeOnce()
{
    static const Made* made = new Made;
    return *made;
}

} // namespace NBBench
