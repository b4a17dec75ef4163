#pragma once

#include "Nembra/Library/FileBrowser.h"

#include <QtQml/qqmlregistration.h>

namespace Nembra {

// The file browser as the library's views create it.
class LibraryBrowser : public FileBrowser {
    Q_OBJECT
    QML_NAMED_ELEMENT(FileBrowser)

public:
    using FileBrowser::FileBrowser;
};

} // namespace Nembra
