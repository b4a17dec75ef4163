#pragma once

#include "Nembra/Dashboard/LoginSession.h"
#include "Nembra/Library/WorkFile.h"
#include "Nembra/Workspace/Attachment.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace Nembra::ComposerFiles {

// The largest file a draft takes. The server may refuse smaller ones; it answers them with the same text.
constexpr qint64 ceiling = qint64(100) * 1024 * 1024;

// Where an attachment comes from: given the signed-in session, its name and bytes, or an error with the
// text the user reads.
using Reader = std::function<QCoro::Task<Attachment>(LoginSession)>;

// A regular file of this computer (a link is followed to one), read away from the GUI thread. A folder,
// FIFO or device, a file above the ceiling, a file that is gone and a failed read are refused.
Reader local(QString path);
// Image bytes from the clipboard or the pictures folder, named after their type; bytes that are no image
// fail as an unrecognised reply.
Reader image(QByteArray bytes);
// The bytes of an image file of this computer, read as `local` reads them and named as `image` names them.
Reader localImage(QString path);

// A file of the library, read with the signed-in session up to the ceiling and named as its row shows it.
Reader library(WorkFile file);

// Throws the refusal of a file above the ceiling.
[[noreturn]] void refuseTooLarge();

} // namespace Nembra::ComposerFiles
