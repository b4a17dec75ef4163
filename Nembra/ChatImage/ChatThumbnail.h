#pragma once

#include "Nembra/Dashboard/LoginSession.h"
#include "Nembra/Dashboard/WorkFile.h"

#include <QByteArrayView>
#include <QImage>
#include <QSizeF>
#include <QUuid>

#include <QCoro/QCoroTask>

namespace NBCore {
class NetworkSession;
}

// The picture of an image message: the homeserver's thumbnail, read and decoded under bounds, because
// any member of the room chooses the bytes.
namespace Nembra::ChatThumbnail {

// The most bytes read for one picture; a longer body gives none.
constexpr qint64 byteLimit = 4'194'304;
// The largest source decoded: PNG and GIF decode at full size before scaling.
constexpr qint64 pixelLimit = 40'000'000;
constexpr int longestSide = 600;

// The first frame, turned by its orientation and at most 600 px on its longer side, premultiplied;
// null for more than byteLimit bytes, more than pixelLimit source pixels or bytes that do not decode.
QImage decode(QByteArrayView bytes);

// The thumbnail of a chat attachment (600 × 440, scaled), or its whole file for a 404 when the message
// states a size of at most byteLimit; decoded beside the main thread. Null for any other file and on
// every failure; never throws.
QCoro::Task<QImage> load(WorkFile file, LoginSession login, NBCore::NetworkSession* transport);

// A decoded picture as the workspace's image cache keeps it: its width and height, then its
// premultiplied pixels row by row. The cache costs an entry its pixel bytes.
QByteArray pack(const QImage& image);
// The picture of packed bytes, sharing them; null for bytes that pack() did not make.
QImage unpack(const QByteArray& bytes);

// The cache key: the account's upper-case UUID directly followed by the file's id.
QString key(const QUuid& account, const WorkFile& file);

// The size a picture of these pixels is shown at: within 88 × 88 for the user's own message and
// 300 × 220 for another's, never enlarged.
QSizeF displaySize(QSize pixels, bool mine);

} // namespace Nembra::ChatThumbnail
