// The repair of generated presentation packages: what the reader accepts within its limits, the rewiring
// of master, layout and slides, the normalised slide markup, and the written copy.
#include "Nembra/Slides/PresentationRepair.h"

#include "Nembra/Dashboard/Dashboard.h"
#include "tests/Nembra/Slides/Packages.h"
#include "tests/Support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Nembra;
using NBTest::PackageEntry;
namespace Repair = Nembra::PresentationRepair;

namespace {

// Stays false throughout, so reads given this flag are not cancelled. The cancellation check makes
// a flag of its own rather than setting this one, which would affect the other tests.
const PresentationRepair::StopFlag running = std::make_shared<std::atomic<bool>>(false);

// Two slides, the least that shows shape numbering and relationships carried over more than one.
// The first text is Chinese, so the parts also hold characters of several UTF-8 bytes.
QList<PackageEntry> generated()
{
    return NBTest::generatedPresentation({QStringLiteral("季度目标"), QStringLiteral("Second")});
}

// Gives the parts that reading the packed entries should yield, without going through a ZIP, so
// rewiring can be tested apart from the reader. The folder flag is not looked at, so the list
// should hold files only.
Repair::Parts partsOf(const QList<PackageEntry>& entries)
{
    Repair::Parts parts;
    for (const PackageEntry& entry : entries)
        parts.emplace(entry.path, QString::fromUtf8(entry.data));
    return parts;
}

// Compares two sets of parts by name alone; a difference in their text has to be checked
// separately.
QStringList paths(const Repair::Parts& parts)
{
    QStringList found;
    for (const auto& [path, text] : parts)
        found.append(path);
    return found;
}

// A part of `size` bytes of XML-looking text.
PackageEntry filler(const QString& path, qsizetype size = 8)
{
    // Nothing but the letter x: valid UTF-8, yet no markup. The cases that accept such a part
    // therefore also show that the reader checks names, sizes and encoding without parsing XML. It
    // deflates very well, so even parts of several megabytes make a small package.
    return {path, QByteArray(size, 'x')};
}

} // namespace

TEST(PresentationRepair, TheReaderAcceptsOnlyWholeSafeTextPartsWithinItsLimits)
{
    // The reader answers in three ways: the parts, an empty optional for a package it declines, or
    // an exception when the data itself outgrows the budget.
    enum class Outcome { Parts, None, TooLarge };
    const auto parts = [](int count) {
        QList<PackageEntry> entries;
        for (int i = 0; i < count; ++i)
            entries.append(filler(QStringLiteral("ppt/p%1.xml").arg(i)));
        return NBTest::package(entries);
    };
    // The prefix `ppt/` and the ending `.xml` take four bytes each, so 248 letters bring the path
    // to exactly 256 bytes, and 249 in the next line to 257.
    const QString longest = QStringLiteral("ppt/") + QString(256 - 8, u'a') + QStringLiteral(".xml");
    const QString overlong = QStringLiteral("ppt/") + QString(257 - 8, u'a') + QStringLiteral(".xml");
    // 10 MiB and 7 MiB: the first part fits the budget alone, the two together do not. With b.xml
    // recorded as 1 MiB, the recorded total is 11 MiB and passes, and only unpacking reveals the
    // 17 MiB. The expected outcomes thus hold only while the budget is at least 11 MiB and below
    // 17.
    const QByteArray big = NBTest::package({filler(QStringLiteral("a.xml"), 10 << 20), filler(QStringLiteral("b.xml"), 7 << 20)});
    // Stored rather than deflated, so the entry's data is the eight letters themselves. Patching
    // the size to 7 or replacing the CRC then leaves that one field in disagreement with them.
    const QByteArray crc = NBTest::package({filler(QStringLiteral("a.xml"))}, ZIP_CM_STORE);
    struct Case {
        const char* name;
        QByteArray package;
        Outcome outcome;
    };
    // Several refused packages also hold a part that would pass alone, which shows that one bad
    // entry rejects the whole package instead of being skipped. The UTF-8 path reaches the limit
    // with only 92 characters: 4 bytes for `ppt/`, 82 times 3 for the Chinese character and 6 for
    // `ab.xml` make 256.
    const QList<Case> cases{
        {"a generated presentation", NBTest::package(generated()), Outcome::Parts},
        {"512 parts", parts(512), Outcome::Parts},
        {"513 parts", parts(513), Outcome::None},
        {"a path of 256 bytes", NBTest::package({filler(longest)}), Outcome::Parts},
        {"a path of 257 bytes", NBTest::package({filler(overlong)}), Outcome::None},
        {"a path of 256 bytes in UTF-8", NBTest::package({filler(QStringLiteral("ppt/") + QString(82, u'页') + QStringLiteral("ab.xml"))}), Outcome::Parts},
        {"a picture part", NBTest::package({filler(QStringLiteral("a.xml")), {QStringLiteral("ppt/media/a.png"), "\x89PNG"}}), Outcome::None},
        {"an upper-case ending", NBTest::package({filler(QStringLiteral("a.XML"))}), Outcome::None},
        {"a folder entry", NBTest::package({filler(QStringLiteral("ppt/a.xml")), {QStringLiteral("ppt/media/"), {}, true}}), Outcome::None},
        {"a parent piece", NBTest::package({filler(QStringLiteral("ppt/../a.xml"))}), Outcome::None},
        {"an empty piece", NBTest::package({filler(QStringLiteral("ppt//a.xml"))}), Outcome::None},
        {"a leading slash", NBTest::package({filler(QStringLiteral("/ppt/a.xml"))}), Outcome::None},
        {"a backslash", NBTest::package({filler(QStringLiteral("ppt\\a.xml"))}), Outcome::None},
        {"text that is not UTF-8", NBTest::package({{QStringLiteral("a.xml"), "<a>\xff\xfe</a>"}}), Outcome::None},
        {"a recorded size past what is left of the budget", big, Outcome::None},
        {"data past the budget under a recorded size within it",
         NBTest::patched(big, QStringLiteral("b.xml"), std::nullopt, 1 << 20), Outcome::TooLarge},
        {"a CRC that does not match", NBTest::patched(crc, QStringLiteral("a.xml"), 0x12345678, std::nullopt), Outcome::None},
        {"a size that does not match", NBTest::patched(crc, QStringLiteral("a.xml"), std::nullopt, 7), Outcome::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.outcome == Outcome::TooLarge) {
            EXPECT_THROW(Repair::read(c.package, running), Dashboard::ReadTooLarge);
            continue;
        }
        // Declared outside the macro so that the result can still be examined after the call. A
        // throw here ends the test, as there would be no result to compare.
        std::optional<Repair::Parts> read;
        ASSERT_NO_THROW(read = Repair::read(c.package, running));
        EXPECT_EQ(read.has_value(), c.outcome == Outcome::Parts);
    }
    // Names only: every entry comes back and none is added.
    EXPECT_EQ(paths(*Repair::read(NBTest::package(generated()), running)), paths(partsOf(generated())));
    // Bytes that are no ZIP at all raise an error, unlike a readable package of the wrong shape,
    // which gives an empty optional.
    EXPECT_THROW(Repair::read("not a package", running), NBCore::LocalFileError);
    // The flag is set before the call and the package is a good one, so cancellation is the only
    // reason left to fail.
    const auto stopped = std::make_shared<std::atomic<bool>>(true);
    EXPECT_THROW(Repair::read(NBTest::package(generated()), stopped), RepairCancelled);
}

TEST(PresentationRepair, OnlyTheGeneratedShapeIsRewired)
{
    const QString layout = QStringLiteral("ppt/slideLayouts/slideLayout1.xml");
    const QString deck = QStringLiteral("ppt/presentation.xml");
    const QString master = QStringLiteral("ppt/slideMasters/slideMaster1.xml");
    const QString masterRels = QStringLiteral("ppt/slideMasters/_rels/slideMaster1.xml.rels");
    // Used in two ways: as the link that a package with its own master already has, and as the
    // exact text that the repair is expected to add when there is none.
    const QString masterLink = QStringLiteral(
        R"(<Relationship Id="rIdMaster" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster" Target="slideMasters/slideMaster1.xml"/>)");
    // The id 7 differs from the 2147483648 that the repair gives a master it adds, so the checks
    // further down can tell a list that was moved from one that was newly written.
    const QString masterList = QStringLiteral(R"(<sld:sldMasterIdLst><sld:sldMasterId id="7" r:id="rIdM"/></sld:sldMasterIdLst>)");
    // Each call starts from fresh generated parts and returns its own copy, so the cases cannot
    // influence one another.
    const auto with = [](std::function<void(Repair::Parts&)> change) {
        Repair::Parts parts = partsOf(generated());
        change(parts);
        return parts;
    };
    // A package that brings its own master, listed after the slides.
    const Repair::Parts ownMaster = with([&](Repair::Parts& parts) {
        parts[deck].replace(QStringLiteral("</sld:sldIdLst>"), QStringLiteral("</sld:sldIdLst>") + masterList);
        parts[QStringLiteral("ppt/_rels/presentation.xml.rels")].replace(QStringLiteral("</Relationships>"), masterLink + QStringLiteral("</Relationships>"));
        parts[master] = QStringLiteral("<p:sldMaster/>");
        parts[masterRels] = QStringLiteral(R"(<Relationships><Relationship Target="../slideLayouts/slideLayout1.xml"/></Relationships>)");
    });
    struct Case {
        const char* name;
        Repair::Parts parts;
        bool repaired;
    };
    // Apart from the first two, each case breaks one condition of the accepted shape. The last two
    // replace the parts they are given with `ownMaster`, so that what they add or remove is the
    // only difference from a package that is repaired.
    const QList<Case> cases{
        {"the generated shape", partsOf(generated()), true},
        {"its own master", ownMaster, true},
        {"a second layout", with([](Repair::Parts& p) { p[QStringLiteral("ppt/slideLayouts/slideLayout2.xml")] = QStringLiteral("<x/>"); }), false},
        {"a layout that is not blank", with([&](Repair::Parts& p) { p[layout].replace(QStringLiteral("type=\"blank\""), QStringLiteral("type=\"title\"")); }), false},
        {"no theme", with([](Repair::Parts& p) { p.erase(QStringLiteral("ppt/theme/theme1.xml")); }), false},
        {"no first slide", with([](Repair::Parts& p) { p.erase(QStringLiteral("ppt/slides/slide1.xml")); }), false},
        {"another master part without the first", with([](Repair::Parts& p) { p[QStringLiteral("ppt/slideMasters/slideMaster3.xml")] = QStringLiteral("<x/>"); }), false},
        {"a master id without a master", with([&](Repair::Parts& p) { p[deck].replace(QStringLiteral("</sld:sldIdLst>"), QStringLiteral("</sld:sldIdLst>") + masterList); }), false},
        {"a second master", with([&](Repair::Parts& p) {
             p = ownMaster;
             p[QStringLiteral("ppt/slideMasters/slideMaster2.xml")] = QStringLiteral("<x/>");
         }), false},
        {"a master that its list does not name", with([&](Repair::Parts& p) {
             // The master part and its relationships stay while the list goes: the reverse of the
             // case that has a master id but no master.
             p = ownMaster;
             p[deck].replace(masterList, QString());
         }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Repair::repaired(c.parts).has_value(), c.repaired);
    }

    // With no master in the package, the repair makes one and puts it between layout and theme:
    // layout to master, master to theme. The checks that follow go through each part this touches.
    const Repair::Parts added = *Repair::repaired(partsOf(generated()));
    EXPECT_TRUE(added.at(QStringLiteral("ppt/slideLayouts/_rels/slideLayout1.xml.rels"))
                    .contains(QStringLiteral(R"(/slideMaster" Target="../slideMasters/slideMaster1.xml")")));
    // The layout's direct link to the theme must be gone, since it now reaches the theme through
    // the master.
    EXPECT_FALSE(added.at(QStringLiteral("ppt/slideLayouts/_rels/slideLayout1.xml.rels")).contains(QStringLiteral("theme1")));
    EXPECT_TRUE(added.at(master).startsWith(QStringLiteral("<p:sldMaster ")));
    EXPECT_TRUE(added.at(masterRels).contains(QStringLiteral(R"(Target="../theme/theme1.xml")")));
    // Matching the two lists as one string also fixes their order: the master list stands directly
    // before the slide list. 2147483648 is 2 to the power of 31, the lowest id PresentationML
    // allows for a master.
    EXPECT_TRUE(added.at(deck).contains(
        QStringLiteral(R"(<sld:sldMasterIdLst><sld:sldMasterId id="2147483648" r:id="rIdMaster"/></sld:sldMasterIdLst><sld:sldIdLst>)")));
    EXPECT_TRUE(added.at(QStringLiteral("ppt/_rels/presentation.xml.rels")).contains(masterLink + QStringLiteral("</Relationships>")));
    EXPECT_TRUE(added.at(QStringLiteral("[Content_Types].xml")).contains(QStringLiteral(R"(<Override PartName="/ppt/slideMasters/slideMaster1.xml")")));
    // The generated package has no relationship parts for its slides, so both of these were
    // created by the repair.
    for (const char* slide : {"slide1", "slide2"})
        EXPECT_TRUE(added.at(QStringLiteral("ppt/slides/_rels/%1.xml.rels").arg(QLatin1String(slide)))
                        .contains(QStringLiteral(R"(Target="../slideLayouts/slideLayout1.xml")")));

    // Slides that have relationships keep them.
    Repair::Parts kept = partsOf(generated());
    // Not a real relationships part. Any rewriting would change it, so equality shows that it was
    // passed through untouched.
    kept[QStringLiteral("ppt/slides/_rels/slide2.xml.rels")] = QStringLiteral("<own/>");
    EXPECT_EQ(Repair::repaired(kept)->at(QStringLiteral("ppt/slides/_rels/slide2.xml.rels")), QStringLiteral("<own/>"));

    // A master listed after the slides moves in front of them, unchanged.
    const QString moved = Repair::repaired(ownMaster)->at(deck);
    EXPECT_TRUE(moved.contains(masterList + QStringLiteral("<sld:sldIdLst>")));
    // The check above finds the list in its new place; a count of one shows that it was also taken
    // out of the old one.
    EXPECT_EQ(moved.count(masterList), 1);
    // Feeds the moved result back in. A second repair must succeed and leave the presentation part
    // exactly as it is.
    Repair::Parts inFront = ownMaster;
    inFront[deck] = moved;
    const std::optional<Repair::Parts> again = Repair::repaired(inFront);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->at(deck), moved) << "a master in front stays there";
}

TEST(PresentationRepair, SlidesAreNormalised)
{
    const QString dml = QString::fromLatin1(NBTest::dmlNS);
    // Has all the traits under test at once: the repeated prefix declaration, the eleven-digit id,
    // runs under `sld` and bold as a child element.
    const QString twice = NBTest::generatedSlide(QStringLiteral("T"));
    struct Case {
        const char* name;
        QString slide;
        QStringList present;
        QStringList absent;
    };
    // Renumbering counts up from the counter, so a start of 1 gives the group shape 2 and the text
    // box 3. Timing and connectors refer to shapes by id, and new numbers would break those
    // references; with either present the ids stay, even the eleven-digit one. Bold moves from a
    // child element into the attribute b="1" of its run properties.
    const QList<Case> cases{
        {"an eleven-digit text box renumbers every shape", twice,
         {R"(<sld:cNvPr id="2" name="Rect")", R"(<sld:cNvPr id="3" name="TextBox")"}, {"12345678901"}},
        {"a ten-digit text box keeps the ids", NBTest::generatedSlide(QStringLiteral("T"), QStringLiteral("1234567890")),
         {R"(<sld:cNvPr id="1" name="Rect")", R"(id="1234567890")"}, {}},
        {"timing keeps the ids", QString(twice).replace(QStringLiteral("</sld:sld>"), QStringLiteral("<sld:timing/></sld:sld>")),
         {R"(<sld:cNvPr id="1" name="Rect")"}, {}},
        {"a connector keeps the ids", QString(twice).replace(QStringLiteral("</sld:spTree>"), QStringLiteral("<sld:cxnSp><sld:nvCxnSpPr/></sld:cxnSp></sld:spTree>")),
         {R"(<sld:cNvPr id="1" name="Rect")"}, {}},
        {"text runs and bold marks become DrawingML", twice, {R"(<a:r><a:rPr lang="en-US" sz="3200" b="1"></a:rPr>)", "</a:r>"},
         {"<sld:r>", "</sld:r>", "<a:b />"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh counter for each case; with a shared one the expected ids would depend on the
        // order of the table.
        int counter = 1;
        const QString normalised = Repair::normalizedSlide(c.slide, counter);
        for (const QString& text : c.present)
            EXPECT_TRUE(normalised.contains(text)) << text.toStdString();
        for (const QString& text : c.absent)
            EXPECT_FALSE(normalised.contains(text)) << text.toStdString();
    }

    // The counter goes on from slide to slide.
    int counter = 1;
    // The first slide takes ids 2 and 3, the second 4 and 5. The counter therefore holds the last
    // id given out, not the next free one, and a caller must pass the same variable for all slides
    // of a presentation.
    Repair::normalizedSlide(twice, counter);
    EXPECT_TRUE(Repair::normalizedSlide(twice, counter).contains(QStringLiteral(R"(<sld:cNvPr id="5" name="TextBox")")));
    EXPECT_EQ(counter, 5);

    // Only a second declaration inside the start tag goes.
    const QString declaration = QStringLiteral(" xmlns:a=\"%1\"").arg(dml);
    EXPECT_EQ(Repair::normalizedSlide(twice, counter).count(declaration), 1);
    // The second declaration here belongs to a nested element, where repeating it is legal XML, so
    // the slide must come back unchanged. The next sample is the same with another attribute ahead
    // of the declaration.
    const QString once = QStringLiteral("<sld:sld%1><x%1/></sld:sld>").arg(declaration);
    EXPECT_EQ(Repair::normalizedSlide(once, counter), once);
    const QString outside = QStringLiteral("<sld:sld x=\"1\"%1><y%1/></sld:sld>").arg(declaration);
    EXPECT_EQ(Repair::normalizedSlide(outside, counter), outside);
}

TEST(PresentationRepair, TheCopyHoldsEveryPartDeflatedUnderTheFilesName)
{
    NBTest::ensureCoreApplication();
    QTemporaryDir folder;
    // An upper-case ending still counts as a presentation, although the reader refuses upper-case
    // endings on the parts inside a package. The Chinese name must carry over to the copy as it
    // is.
    const QString path = folder.filePath(QStringLiteral("季度汇报.PPTX"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(NBTest::package(generated()));
    // Closing flushes the bytes to disk; the repair opens the file by its path and would otherwise
    // find it incomplete.
    file.close();
    const auto token = std::make_shared<ConnectionToken>(ConnectionKey{});
    std::shared_ptr<NBCore::FileDownload> copy = NBTest::waitFor(Repair::compatibleCopy(path, token));
    ASSERT_TRUE(copy);
    EXPECT_EQ(QFileInfo(copy->path()).fileName(), QStringLiteral("季度汇报.PPTX"));
    EXPECT_NE(QFileInfo(copy->path()).absolutePath(), folder.path()) << "a folder of its own";

    QFile written(copy->path());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // The copy has to pass the same limits and checks as an incoming package.
    const std::optional<Repair::Parts> parts = Repair::read(bytes, running);
    ASSERT_TRUE(parts);
    // The written copy should equal the repaired parts with the slides normalised on top, so the
    // expectation is put together from those two steps.
    const Repair::Parts expected = *Repair::repaired(partsOf(generated()));
    EXPECT_EQ(paths(*parts), paths(expected));
    // Starts at 1 because slide1 is expected to be the first slide numbered in the copy.
    int counter = 1;
    EXPECT_EQ(parts->at(QStringLiteral("ppt/slides/slide1.xml")), Repair::normalizedSlide(expected.at(QStringLiteral("ppt/slides/slide1.xml")), counter));
    EXPECT_EQ(parts->at(QStringLiteral("ppt/presentation.xml")), expected.at(QStringLiteral("ppt/presentation.xml")));
    zip_error_t error;
    zip_error_init(&error);
    // The source reads straight from `bytes` without copying or owning them, so the array must
    // outlive the archive.
    zip_t* archive = zip_open_from_source(zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error), ZIP_RDONLY, &error);
    ASSERT_TRUE(archive);
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE) << stat.name;
    }
    // Closes the archive without writing anything and releases its source as well.
    zip_discard(archive);
    zip_error_fini(&error);
    // Taken before the reset, since the path cannot be asked for once the copy is gone. Dropping
    // the last reference must remove the folder along with the file.
    const QString kept = QFileInfo(copy->path()).absolutePath();
    copy.reset();
    EXPECT_FALSE(QFileInfo::exists(kept));

    // Only a presentation package is repaired, and only one of the shape.
    const QString old = folder.filePath(QStringLiteral("old.ppt"));
    // The same bytes that were just repaired, so the ending of the name is the only reason to
    // decline.
    QFile::copy(path, old);
    EXPECT_FALSE(NBTest::waitFor(Repair::compatibleCopy(old, token)));
    const QString other = folder.filePath(QStringLiteral("other.pptx"));
    QFile plain(other);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    // The reader accepts this one-part package, so here it is the repair that declines it. Both
    // refusals show as an empty pointer, not as an exception.
    plain.write(NBTest::package({filler(QStringLiteral("a.xml"))}));
    plain.close();
    EXPECT_FALSE(NBTest::waitFor(Repair::compatibleCopy(other, token)));
    // Comes last because the earlier calls use the same token. The path is the one that was
    // repaired at the start, so only the cancellation can make it fail now.
    token->cancel();
    EXPECT_THROW(NBTest::waitFor(Repair::compatibleCopy(path, token)), RepairCancelled);
}
