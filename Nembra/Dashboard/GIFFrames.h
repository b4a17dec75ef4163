#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QSize>

#include <optional>

namespace Nembra {

// Every frame of a GIF, composed as the file's transparency and disposal say and shrunk to `size` by
// averaging, as premultiplied ARGB. Qt's reader decodes each frame at full size and then scales it
// smoothly, several times the work for an avatar. Absent when a frame is unreadable or reaches outside
// the picture, and for a picture of more than 16 million pixels.
std::optional<QList<QImage>> gifFrames(QByteArrayView bytes, QSize size);

} // namespace Nembra
