/*
 * Generates small pictures in memory and returns them encoded: PNG, a JPEG with a rotation tag,
 * and animated GIF and WebP. png and webp draw each picture through face, while the others fill
 * plain areas. Frame delays count hundredths of a second, which gif stores as they are and webp
 * turns into millisecond timestamps. gif and webp return an empty array if their encoder cannot be
 * created.
 */
#include "FixtureDeployment/Pictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <vector>

namespace NBFixture::Pictures {

namespace {

// Draws a lighter disc, half the shorter side wide, in the centre: for 64x32 it is 16 wide at (24,
// 8). On black it is invisible, since lighter leaves black unchanged.
QImage face(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color.lighter(160));
    const int side = std::min(size.width(), size.height()) / 2;
    painter.drawEllipse(QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side));
    return image;
}

// Output callback for giflib, which takes any count other than length as a failed write.
int writeGIF(GifFileType* file, const GifByteType* bytes, int length)
{
    static_cast<QByteArray*>(file->UserData)->append(reinterpret_cast<const char*>(bytes), length);
    return length;
}

} // namespace

QByteArray png(QSize size, QColor color)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    face(size, color).save(&buffer, "PNG");
    return bytes;
}

// The stored pixels are red on the left and blue on the right. A reader that applies the tag turns
// them clockwise: 40x20 becomes 20x40 with red on top.
QByteArray rotatedJPEG(QSize stored)
{
    QImage image(stored, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The temporary painter ends with this statement, before the image is encoded.
    QPainter(&image).fillRect(QRect(0, 0, stored.width() / 2, stored.height()), Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    writer.write(image);
    return bytes;
}

QByteArray gif(QSize size, const QList<Frame>& frames, std::optional<int> loops)
{
    QByteArray bytes;
    int error = 0;
    GifFileType* file = EGifOpen(&bytes, writeGIF, &error);
    if (!file)
        return {};
    // Colour maps need a power of two as size; unused entries stay black.
    std::vector<GifColorType> colors(256, GifColorType{0, 0, 0});
    for (qsizetype i = 0; i < frames.size() && i < 256; ++i) {
        const QColor color = frames.at(i).color;
        colors[size_t(i)] = GifColorType{GifByteType(color.red()), GifByteType(color.green()), GifByteType(color.blue())};
    }
    ColorMapObject* map = GifMakeMapObject(256, colors.data());
    EGifSetGifVersion(file, true);
    EGifPutScreenDesc(file, size.width(), size.height(), 8, 0, map);
    if (loops) {
        // The loop count is stored low byte first in 16 bits: 300 becomes 44, 1.
        const GifByteType count[3] = {1, GifByteType(*loops & 0xFF), GifByteType((*loops >> 8) & 0xFF)};
        EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(file, 11, "NETSCAPE2.0");
        EGifPutExtensionBlock(file, 3, count);
        EGifPutExtensionTrailer(file);
    }
    std::vector<GifPixelType> line(size_t(size.width()));
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (const std::optional<int> delay = frames.at(i).delay) {
            const GifByteType control[4] = {0, GifByteType(*delay & 0xFF), GifByteType((*delay >> 8) & 0xFF), 0};
            EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, control);
        }
        EGifPutImageDesc(file, 0, 0, size.width(), size.height(), false, nullptr);
        // Frame i is filled with colour index i, so frame 256 starts again at index 0.
        std::fill(line.begin(), line.end(), GifPixelType(i % 256));
        for (int y = 0; y < size.height(); ++y)
            EGifPutLine(file, line.data(), size.width());
    }
    // Closing writes the GIF trailer, so bytes is complete only after this.
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return bytes;
}

QByteArray webp(QSize size, const QList<Frame>& frames, int loops)
{
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    options.anim_params.loop_count = loops;
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(size.width(), size.height(), &options);
    if (!encoder)
        return {};
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int timestamp = 0;
    for (const Frame& frame : frames) {
        const QImage image = face(size, frame.color).convertToFormat(QImage::Format_RGBA8888);
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = size.width();
        picture.height = size.height();
        picture.use_argb = 1;
        WebPPictureImportRGBA(&picture, image.constBits(), int(image.bytesPerLine()));
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        // A frame without a delay lasts 100 ms. Delays of 5 and none start frames at 0 and 50 and
        // end at 150.
        timestamp += frame.delay.value_or(10) * 10;
    }
    // The closing call without a picture gives the last frame its duration.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    // Copies the data before WebPDataClear frees it.
    QByteArray bytes(reinterpret_cast<const char*>(data.bytes), qsizetype(data.size));
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return bytes;
}

} // namespace NBFixture::Pictures
