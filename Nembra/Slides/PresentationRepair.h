#pragma once

#include "Nembra/Requests/ConnectionToken.h"
#include "NBCore/APIClient/FileDownload.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <atomic>
#include <map>
#include <memory>
#include <optional>

namespace Nembra {

// Rewrites a presentation package of one generated shape, which the converter opens but shows without
// its text: only XML and relationship parts, a blank first layout wired straight to the theme, no slide
// master or one listed after the slides, slide markup under the "sld" prefix with text runs and bold
// marks that DrawingML does not know. Anything else is left alone (no copy).
namespace PresentationRepair {

// Part path → text; ordered, so that a package is always written the same way.
using Parts = std::map<QString, QString>;

// What one package may hold: all part data together, the number of parts and the length of a path.
inline constexpr qint64 byteBudget = qint64(16) << 20;
inline constexpr int partLimit = 512;
inline constexpr int pathLimit = 256;

// Set from the caller's thread while a worker reads or writes; checked before every part.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The parts of the package, or none when it holds anything but safe, whole, UTF-8 ".xml" and ".rels"
// parts within the limits. Throws Dashboard::ReadTooLarge for data past the budget, NBCore::LocalFileError when
// the bytes are no readable archive, RepairCancelled when stopped.
std::optional<Parts> read(const QByteArray& package, const StopFlag& stop);
// The same for a file.
std::optional<Parts> readFile(const QString& path, const StopFlag& stop);
// The parts rewired (master, layout and slide relationships), or none when they are not of the shape.
std::optional<Parts> repaired(Parts parts);
// One slide's markup normalised; `shapeID` counts renumbered shapes across the package.
QString normalizedSlide(QString text, int& shapeID);
// The parts as a deflated package in memory, slides normalised; empty when the writer yields nothing.
QByteArray written(const Parts& parts, const StopFlag& stop);

// A repaired copy of the presentation file, named as it, in a fresh owner-only folder of its own; none
// when the file is not a ".pptx" of the shape. Reads and writes on a worker thread; a cancellation of
// `cancel` stops it before its next part.
QCoro::Task<std::shared_ptr<NBCore::FileDownload>> compatibleCopy(QString path, std::shared_ptr<ConnectionToken> cancel);

} // namespace PresentationRepair

// The repair was stopped by a cancellation.
class RepairCancelled : public NBCore::NBError {
public:
    RepairCancelled();
};

} // namespace Nembra
