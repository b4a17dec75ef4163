#pragma once

#include <QString>

namespace Nembra {

// One file or folder of the work files.
struct WorkFile {
    // Unique among the files of every origin.
    QString id;
    QString name;
};

} // namespace Nembra
