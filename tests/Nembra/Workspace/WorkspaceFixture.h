#pragma once

#include "tests/Nembra/Workspace/MemoryKeychain.h"
#include "tests/Nembra/Workspace/WorkspaceProbe.h"
#include "tests/Support/TestSupport.h"

#include <QStandardPaths>

#include <memory>
#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}

namespace NBTest {

// A workspace on an in-memory keychain. Caches and preferences go to Qt's test locations, never the user's.
struct WorkspaceFixture {
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();

    WorkspaceFixture()
    {
        ensureCoreApplication();
        QStandardPaths::setTestModeEnabled(true);
    }

    std::unique_ptr<Nembra::Workspace> make(bool restore = true)
    {
        return std::make_unique<Nembra::Workspace>(restore, nullptr, nullptr, Nembra::SessionVault(keychain));
    }
};

} // namespace NBTest
