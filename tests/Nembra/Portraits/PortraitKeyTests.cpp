// The picture key: its stock picture names, its identity, the decoding of pictures and the frame of
// the moment, and the avatar's shapes.
#include "FixtureDeployment/Pictures.h"
#include "Nembra/Portraits/AvatarGeometry.h"
#include "Nembra/Dashboard/Portrait.h"
#include "tests/Support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

using namespace Nembra;
namespace Pictures = NBFixture::Pictures;

namespace {

class PortraitKeyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NBTest::ensureCoreApplication(); }
};

// Hues advance by 37 degrees and wrap at 360, so frame 10 gets 370 % 360 = 10. As 37 and 360 share
// no factor, no hue returns within 360 frames. The delay is in hundredths of a second, and nullopt
// stands for a frame without one.
QList<Pictures::Frame> frames(int count, std::optional<int> delay = 10)
{
    QList<Pictures::Frame> list;
    for (int i = 0; i < count; ++i)
        list.append({QColor::fromHsv(i * 37 % 360, 200, 200), delay});
    return list;
}

// PNG stores its integers with the highest byte first, whatever the order of the machine.
QByteArray bigEndian(quint32 value)
{
    const quint32 stored = qToBigEndian(value);
    return QByteArray(reinterpret_cast<const char*>(&stored), 4);
}

// The length counts the data alone, while the checksum covers the type and the data; mixing up the
// two makes a chunk unreadable.
QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    const QByteArray body = type + data;
    return bigEndian(quint32(data.size())) + body
        + bigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

// An animated PNG of two frames of `size`: the first PNG's image as the default frame, the second's as
// the next frame, shown for 0.1 s each and looped for ever.
QByteArray apng(QSize size, const QByteArray& first, const QByteArray& second)
{
    // Starts at 8 to skip the PNG signature. Each chunk takes 12 bytes beside its data: length,
    // type and checksum. The old checksum is dropped here, since chunk() computes a new one when
    // the data is written again.
    const auto chunks = [](const QByteArray& png) {
        QList<std::pair<QByteArray, QByteArray>> found;
        for (qsizetype at = 8; at + 12 <= png.size();) {
            const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
            found.append({png.mid(at + 4, 4), png.mid(at + 8, length)});
            at += 12 + length;
        }
        return found;
    };
    // The body of a frame control chunk: number, size, offset 0, 0, then the delay as the fraction
    // 0x000a / 0x0064 = 10 / 100 s, and zero for disposal and blending. The length 6 is passed
    // explicitly because the bytes contain zeros, at which a plain C string would end.
    const auto control = [&](quint32 sequence) {
        return bigEndian(sequence) + bigEndian(quint32(size.width())) + bigEndian(quint32(size.height()))
            + bigEndian(0) + bigEndian(0) + QByteArray("\x00\x0a\x00\x64\x00\x00", 6);
    };
    QByteArray result = first.left(8);
    // A PNG may spread its image over several IDAT chunks, so they are joined into one stream.
    // Both images have to share size and pixel format, because the result has a single header,
    // taken from the first.
    QByteArray next;
    for (const auto& [type, data] : chunks(second))
        if (type == "IDAT")
            next += data;
    for (const auto& [type, data] : chunks(first)) {
        if (type == "IEND") {
            // Goes in just before the end chunk. Frame control and frame data chunks share one
            // numbering, so after the 0 of the default frame come 1 and 2, and the frame data
            // begins with its number.
            result += chunk("fcTL", control(1)) + chunk("fdAT", bigEndian(2) + next);
        } else if (type == "IDAT" && !result.contains("fcTL")) {
            // A frame control ahead of the image data makes the default image the first frame. The
            // search for an earlier one keeps it single when the image has several IDAT chunks.
            result += chunk("fcTL", control(0));
        }
        // The animation header, with two frames and 0 for endless, follows the picture header
        // directly, as it must come before the image data.
        result += chunk(type, data);
        if (type == "IHDR")
            result += chunk("acTL", bigEndian(2) + bigEndian(0));
    }
    return result;
}

} // namespace

// The names are pinned because a change in the hash would give members another picture. Kind
// selects the family, an empty kind behaves as a human one, upper and lower case differ, and an
// empty name is hashed like the rest. "default" is special for agents alone.
TEST_F(PortraitKeyTest, PresetsHashUnicodeScalarsAndKeepTheDefaultAgent)
{
    const struct {
        const char* kind;
        const char* name;
        const char* preset;
    } cases[] = {
        {"agent", "coder", "animal-3"},        {"agent", "writer", "animal-11"},
        {"human", "bob", "open-peeps-3"},      {"human", "Bob", "open-peeps-5"},
        {"agent", "小明", "animal-1"},         {"agent", "default", "nembra"},
        {"human", "default", "open-peeps-1"},  {"", "default", "open-peeps-1"},
        {"human", "", "open-peeps-2"},         {"agent", "", "animal-6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Portrait({QString::fromUtf8(c.kind), QString::fromUtf8(c.name)}).preset(), QString::fromUtf8(c.preset));
    }
}

TEST_F(PortraitKeyTest, KeysDifferInEveryFieldAndHashAlike)
{
    // Each of the others differs from this one in a single field, so a field left out of the
    // comparison or the hash fails the test. No URI and an empty URI count as different keys.
    const Portrait base{QStringLiteral("human"), QStringLiteral("bob"), std::nullopt, false};
    const QList<Portrait> others{{QStringLiteral("agent"), QStringLiteral("bob"), std::nullopt, false},
                                 {QStringLiteral("human"), QStringLiteral("Bob"), std::nullopt, false},
                                 {QStringLiteral("human"), QStringLiteral("bob"), QString(), false},
                                 {QStringLiteral("human"), QStringLiteral("bob"), QStringLiteral("mxc://s/a"), false},
                                 {QStringLiteral("human"), QStringLiteral("bob"), std::nullopt, true}};
    QSet<size_t> hashes{qHash(base)};
    for (const Portrait& other : others) {
        EXPECT_NE(other, base);
        hashes.insert(qHash(other));
    }
    // Six keys must give six hashes; a collision would leave the set smaller.
    EXPECT_EQ(hashes.size(), others.size() + 1);
    EXPECT_EQ(qHash(Portrait(base)), qHash(base));
}

TEST_F(PortraitKeyTest, DecodingKeepsItsLimits)
{
    const QByteArray png = Pictures::png(QSize(300, 150), Qt::red);
    QByteArray exact = png;
    // Zero bytes after the end of the PNG bring the file to 4,194,304 bytes without touching the
    // image, so this row and the next differ by one byte of length.
    exact.append(QByteArray(4 * 1024 * 1024 - png.size(), '\0'));
    QByteArray over = exact + '\0';
    // A PNG whose header declares 100000 × 100000 pixels.
    QByteArray huge = Pictures::png(QSize(8, 8), Qt::red);
    const QByteArray ihdr("IHDR");
    // Points just past the chunk type: the width lies here and the height four bytes on, both
    // overwritten in the loop.
    const qsizetype at = huge.indexOf(ihdr) + 4;
    for (int i = 0; i < 2; ++i) {
        const quint32 side = qToBigEndian<quint32>(100000);
        huge.replace(at + 4 * i, 4, reinterpret_cast<const char*>(&side), 4);
    }
    // The checksum covers the 4 bytes of type and 13 of data, 17 in all from at - 4, and is stored
    // at + 13. Without a matching one the file could be refused as damaged, and the declared size
    // would go untested.
    const quint32 crc = qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef*>(huge.constData() + at - 4), 17)));
    huge.replace(at + 13, 4, reinterpret_cast<const char*>(&crc), 4);
    QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>)";
    const QByteArray gif3 = Pictures::gif(QSize(20, 10), frames(3));

    // The longer side is brought down to 96, so 300 × 150 gives 96 × 48, and smaller pictures keep
    // their size. Two limits turn an animation into its first frame instead of refusing it: more
    // than 120 frames, and a large area, where 2000 × 4000 = 8,000,000 pixels still moves and 2001
    // × 4000 = 8,004,000 does not.
    const struct {
        const char* name;
        QByteArray bytes;
        bool picture;
        int frames;
        QSize size;
    } cases[] = {
        {"4 MiB exactly", exact, true, 1, QSize(96, 48)},
        {"one byte more", over, false, 0, {}},
        {"huge declared PNG", huge, false, 0, {}},
        {"SVG", svg, false, 0, {}},
        {"truncated GIF", gif3.left(gif3.size() / 3), false, 0, {}},
        {"random bytes", QByteArray("\x89PNG\r\n\x1a\n garbage garbage garbage", 32), false, 0, {}},
        {"GIF of one frame", Pictures::gif(QSize(10, 10), frames(1)), true, 1, QSize(10, 10)},
        {"GIF of 121 frames", Pictures::gif(QSize(10, 10), frames(121)), true, 1, QSize(10, 10)},
        {"GIF of 120 frames", Pictures::gif(QSize(10, 10), frames(120)), true, 120, QSize(10, 10)},
        {"GIF 2000 × 4000", Pictures::gif(QSize(2000, 4000), frames(2)), true, 2, QSize(48, 96)},
        {"GIF 2001 × 4000", Pictures::gif(QSize(2001, 4000), frames(2)), true, 1, QSize(48, 96)},
        {"WebP of 3 frames", Pictures::webp(QSize(200, 100), frames(3)), true, 3, QSize(96, 48)},
        // Qt reads only the default image of an animated PNG: it stays still.
        {"APNG of 2 frames", apng(QSize(40, 40), Pictures::png(QSize(40, 40), Qt::red), Pictures::png(QSize(40, 40), Qt::blue)),
         true, 1, QSize(40, 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PortraitImage> image = Portrait::thumbnail(c.bytes);
        ASSERT_EQ(image.has_value(), c.picture);
        if (!image)
            continue;
        EXPECT_EQ(image->frames.size(), c.frames);
        EXPECT_EQ(image->frames.first().size(), c.size);
        // A still has no end times at all, while an animation has one for each frame.
        EXPECT_EQ(image->ends.size(), c.frames > 1 ? c.frames : 0);
    }
}

TEST_F(PortraitKeyTest, AnimationTimesAreReadAsStored)
{
    const struct {
        const char* name;
        QByteArray bytes;
        // Ends are running totals in seconds, not single delays: two frames of 25 hundredths give
        // 0.25 and 0.5. A stored delay of 0 counts as 0.02 s and a missing one as 0.1 s.
        QList<double> ends;
        // 0 means endless, both when it is stored and when the GIF has no loop extension.
        int loops;
    } cases[] = {
        {"GIF delays of 0", Pictures::gif(QSize(8, 8), frames(2, 0), 0), {0.02, 0.04}, 0},
        {"GIF without delays", Pictures::gif(QSize(8, 8), frames(3, std::nullopt), 2), {0.1, 0.2, 0.3}, 2},
        {"GIF of 0.25 s, loop count 1", Pictures::gif(QSize(8, 8), frames(2, 25), 1), {0.25, 0.5}, 1},
        {"GIF without loop extension", Pictures::gif(QSize(8, 8), frames(2, 5), std::nullopt), {0.05, 0.1}, 0},
        {"WebP of 0.1 s, loop count 3", Pictures::webp(QSize(8, 8), frames(3), 3), {0.1, 0.2, 0.3}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PortraitImage> image = Portrait::thumbnail(c.bytes);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->ends.size(), c.ends.size());
        for (qsizetype i = 0; i < c.ends.size(); ++i)
            EXPECT_NEAR(image->ends.at(i), c.ends.at(i), 1e-9);
        EXPECT_EQ(image->loops, c.loops);
    }
}

TEST_F(PortraitKeyTest, AnOrientedJPEGShowsUpright)
{
    // Stored wide with red on the left; turned a quarter clockwise it stands tall with red on top.
    const std::optional<PortraitImage> image = Portrait::thumbnail(Pictures::rotatedJPEG(QSize(200, 100)));
    ASSERT_TRUE(image);
    const QImage& frame = image->frames.first();
    // Upright the picture is 100 × 200, which shrinks to 48 × 96; without the turn it would be 96
    // × 48.
    EXPECT_EQ(frame.size(), QSize(48, 96));
    // Both samples lie ten pixels from an end, away from the border between the colours, and the
    // threshold leaves room for JPEG's losses.
    EXPECT_GT(qRed(frame.pixel(24, 10)), 200);
    EXPECT_GT(qBlue(frame.pixel(24, 86)), 200);
}

TEST_F(PortraitKeyTest, TheFrameOfTheMomentFollowsTheEndsAndTheLoops)
{
    const QList<QImage> three(3, QImage(1, 1, QImage::Format_ARGB32));
    const PortraitImage endless{three, {0.1, 0.2, 0.3}, 0, {}};
    const PortraitImage twice{three, {0.1, 0.2, 0.3}, 2, {}};
    const PortraitImage still{{QImage(1, 1, QImage::Format_ARGB32)}, {}, 0, {}};
    // An end belongs to the next frame, so 0.1 already shows frame 1. An endless animation repeats
    // every 0.3 s: 60.25 is 200 rounds and 0.25 s, which is frame 2. With two loops the time is up
    // at 0.6, and the last frame stays from then on.
    const struct {
        const PortraitImage* image;
        double elapsed;
        qsizetype frame;
    } cases[] = {
        {&endless, 0, 0},   {&endless, 0.05, 0}, {&endless, 0.1, 1},  {&endless, 0.25, 2},
        {&endless, 0.35, 0}, {&endless, 60.25, 2}, {&twice, 0.35, 0}, {&twice, 0.6, 2},
        {&twice, 100, 2},   {&still, 0.25, 0},   {&still, 1e9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_EQ(c.image->index(c.elapsed), c.frame);
    }
}

TEST_F(PortraitKeyTest, TheAvatarsShapesAreComputedForEveryCount)
{
    using Face = AvatarGeometry::Face;
    const auto key = [](const char* name) { return Portrait{QStringLiteral("agent"), QString::fromUtf8(name)}; };
    const double f = 0.61 * 34;
    // Without pictures the avatar shows the first character of its name in upper case: a whole
    // emoji although it takes two UTF-16 units, and a leading space as it is. With pictures there
    // is no initial. A single face fills the avatar without a stroke; several have side 0.61 and
    // offsets of 0.2 of the size, so 34 gives 20.74 and 6.8.
    const struct {
        const char* name;
        QList<Portrait> pictures;
        double size;
        QString initial;
        QList<Face> faces;
    } cases[] = {
        {"bob", {}, 24, QStringLiteral("B"), {}},
        {"bob", {}, 80, QStringLiteral("B"), {}},
        {"小明", {}, 34, QStringLiteral("小"), {}},
        {"😀 hi", {}, 34, QStringLiteral("😀"), {}},
        {"", {}, 34, QString(), {}},
        {"  x", {}, 34, QStringLiteral(" "), {}},
        {"room", {key("a")}, 24, QString(), {{0, 0, 24, 6.72, 0, QStringLiteral("room")}}},
        {"room", {key("a"), key("b")}, 34, QString(),
         {{-6.8, -6.8, f, 0.28 * f, 1, QStringLiteral("a")}, {6.8, 6.8, f, 0.28 * f, 1, QStringLiteral("b")}}},
        {"room", {key("a"), key("b"), key("c")}, 34, QString(),
         {{0, -6.8, f, 0.28 * f, 1, QStringLiteral("a")}, {6.8, 6.8, f, 0.28 * f, 1, QStringLiteral("b")},
          {-6.8, 6.8, f, 0.28 * f, 1, QStringLiteral("c")}}},
        {"room", {key("a"), key("b"), key("c"), key("d")}, 34, QString(),
         {{-6.8, -6.8, f, 0.28 * f, 1, QStringLiteral("a")}, {6.8, 6.8, f, 0.28 * f, 1, QStringLiteral("b")},
          {-6.8, 6.8, f, 0.28 * f, 1, QStringLiteral("c")}, {-6.8, 6.8, f, 0.28 * f, 1, QStringLiteral("d")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " × " + std::to_string(c.pictures.size()));
        const AvatarGeometry geometry = AvatarGeometry::of(QString::fromUtf8(c.name), c.pictures, c.size);
        EXPECT_EQ(geometry.initial, c.initial);
        // The corner radius of the avatar is the same for sizes 24, 34 and 80; the faces' radius
        // grows with their side, at 0.28 of it.
        EXPECT_EQ(geometry.radius, 9);
        ASSERT_EQ(geometry.faces.size(), c.faces.size());
        for (qsizetype i = 0; i < c.faces.size(); ++i) {
            // A lone face is labelled with the avatar's name, "room", whereas among several each
            // carries the name of its own picture.
            const Face& got = geometry.faces.at(i);
            const Face& want = c.faces.at(i);
            EXPECT_NEAR(got.dx, want.dx, 1e-9);
            EXPECT_NEAR(got.dy, want.dy, 1e-9);
            EXPECT_NEAR(got.side, want.side, 1e-9);
            EXPECT_NEAR(got.radius, want.radius, 1e-9);
            EXPECT_EQ(got.stroke, want.stroke);
            EXPECT_EQ(got.label, want.label);
        }
    }
    // Pins the factors as plain numbers, since the table above works out its expectations from f.
    EXPECT_NEAR(f, 20.74, 1e-9);
    EXPECT_NEAR(0.28 * f, 5.8072, 1e-9);
}
