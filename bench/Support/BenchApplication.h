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

} // namespace NBBench
