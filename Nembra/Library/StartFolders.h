#pragma once

#include <QString>

// The folder a file panel opens in, for each thing the user picks a file for: the folder last chosen
// from for that purpose (kept in the preferences across runs) while it still exists, at first the
// user's pictures for photos, the downloads for a download and the home folder otherwise. Never the
// process's working directory, which means nothing to the user.
namespace Nembra::StartFolders {

inline constexpr char photos[] = "photos";
inline constexpr char download[] = "download";
inline constexpr char attachment[] = "attachment";

// The preferences key under which the last folder for `purpose` is kept.
QString key(const QString& purpose);
QString folder(const QString& purpose);
// The user chose `file` (or a folder's item) for `purpose`: its folder is where the next panel starts.
void remember(const QString& purpose, const QString& file);

} // namespace Nembra::StartFolders
