#pragma once

#include "Nembra/Dashboard/LoginSession.h"
#include "Nembra/Dashboard/WorkFile.h"
#include "Nembra/Dashboard/Attachment.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace Nembra::ComposerFiles {

// Where an attachment comes from: given the signed-in session, its name and contents, or an error with
// the text the user reads. The composer sets no size limit: the server answers a file too large for it.
using Reader = std::function<QCoro::Task<Attachment>(LoginSession)>;

// A regular file of this computer (a link is followed to one), copied away from the GUI thread to a
// private file, piece by piece, so that no size of it sits in memory. A folder, FIFO or device, a file
// that is gone and a failed read are refused.
Reader local(QString path);
// Image bytes from the clipboard or the pictures folder, named after their type; bytes that are no image
// fail as an unrecognised reply.
Reader image(QByteArray bytes);
// An image file of this computer, copied as `local` copies it and named as `image` names it.
Reader localImage(QString path);

// A file of the library, downloaded with the signed-in session to a private file and named as its row
// shows it.
Reader library(WorkFile file);

} // namespace Nembra::ComposerFiles
