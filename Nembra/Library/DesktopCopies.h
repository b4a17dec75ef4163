#pragma once

#include <QString>

namespace Nembra::DesktopCopies {

// The files handed to the desktop's own applications. A preview's private folder goes with its sheet,
// while the application opened from it may read the file much later, so it gets a copy of its own in
// the cache, readable as the user's other files are, which lives until the next start.

// "dir.iruzud.desktop/Opened" under the user's cache.
QString folder();
// A fresh copy of the file at `path`, under its own name; throws NBCore::LocalFileError.
QString keep(const QString& path);
// Removes the copies of earlier runs; called once at start, before any is made.
void sweep();

} // namespace Nembra::DesktopCopies
