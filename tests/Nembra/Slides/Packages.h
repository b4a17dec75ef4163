/*
 * Builds ZIP archives in memory with libzip and returns them as byte arrays. The two document
 * builders return lists of entries rather than bytes, so a test can add, drop or alter parts
 * before it hands the list to package(), or use the parts with no archive at all. patched() works
 * on finished bytes and so comes after package(). The namespace constants feed the XML templates
 * of both builders, which fill them through QString::arg without escaping what is inserted. No
 * state is kept between calls.
 */
#pragma once

// ZIP packages made at test time: office documents of a chosen shape, and entries whose recorded size
// or CRC say something else than their data.
#include <QByteArray>
#include <QList>
#include <QString>

#include <zip.h>

#include <optional>
#include <tuple>

namespace NBTest {

// One archive entry. The path is the name inside the archive, with forward slashes and no leading
// slash for a normal part; package() writes it as given, so a test can also pass a malformed one.
// Paths in one list must differ, because libzip refuses to add a name that is already there unless
// told to overwrite.
struct PackageEntry {
    QString path;
    QByteArray data;
    // When set, package() adds a directory entry and ignores `data`.
    bool folder = false;
};

// The method applies to every file entry: the default deflates, while ZIP_CM_STORE keeps each
// entry's bytes as they are. Entries land in the archive in list order.
inline QByteArray package(const QList<PackageEntry>& entries, zip_int32_t method = ZIP_CM_DEFLATE)
{
    zip_error_t error;
    zip_error_init(&error);
    // A buffer source that starts with no data and grows as libzip writes to it, so the archive
    // needs no file on disk.
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    // The archive owns the source once it is open, and zip_close gives up that reference. The
    // extra one taken here keeps the buffer alive for the stat and read that follow;
    // zip_source_free at the end releases it.
    zip_source_keep(target);
    for (const PackageEntry& entry : entries) {
        const QByteArray name = entry.path.toUtf8();
        if (entry.folder) {
            zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The last argument 0 tells libzip not to free the data. It is not copied either and is
        // read only when zip_close runs, so `entries` must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(archive, zip_uint64_t(index), method, 0);
    }
    // Compression and writing happen here, not in the loop. Before this call the buffer holds no
    // archive, so its size can only be asked for afterwards.
    zip_close(archive);
    zip_stat_t stat;
    zip_stat_init(&stat);
    zip_source_stat(target, &stat);
    // Left uninitialised because the read below fills the whole length just taken from the source.
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    zip_source_open(target);
    zip_source_read(target, bytes.data(), stat.size);
    zip_source_close(target);
    zip_source_free(target);
    return bytes;
}

// The entry's recorded CRC-32 or uncompressed size changed in its local header and the central
// directory, its data left as it is.
inline QByteArray patched(QByteArray zip, const QString& path, std::optional<quint32> crc, std::optional<quint32> size)
{
    // The archive was taken by value, so the edits below detach from the caller's bytes and one
    // package can be patched several ways. ZIP records name lengths in bytes, hence the comparison
    // in UTF-8 rather than in characters.
    const QByteArray name = path.toUtf8();
    // ZIP numbers are little-endian, so the lowest byte goes first: 0x12345678 is written as 78 56
    // 34 12, and 7 as 07 00 00 00.
    const auto put = [&](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = char((value >> (8 * i)) & 0xff);
    };
    // Each byte passes through uchar because plain char may be signed, and a byte from 0x80 up
    // would otherwise spread its sign bits over the result. The bytes 2C 01 read as 0x012C, which
    // is 300.
    const auto u16 = [&](qsizetype at) { return quint16(uchar(zip[at])) | quint16(uchar(zip[at + 1])) << 8; };
    // Local header: CRC at 14, uncompressed size at 22, name length at 26, name at 30.
    // Central directory: CRC at 16, uncompressed size at 24, name length at 28, name at 46.
    for (const auto& [signature, crcAt, sizeAt, nameLengthAt, nameAt] :
         {std::tuple{QByteArray("PK\x03\x04", 4), 14, 22, 26, 30}, std::tuple{QByteArray("PK\x01\x02", 4), 16, 24, 28, 46}}) {
        // The search resumes just past the four signature bytes, so every header of this kind is
        // visited, whatever the number of entries.
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
            // The length is compared as well as the bytes, so that `a.xml` does not match an entry
            // named `a.xml.rels`. The check also passes over signature bytes that turn up by
            // chance inside compressed data.
            if (u16(at + nameLengthAt) != name.size() || zip.mid(at + nameAt, name.size()) != name)
                continue;
            // An absent value leaves its field alone, so a test can falsify the CRC and the size
            // separately. As both headers receive the same value, they still agree with each other
            // and differ only from the data.
            if (crc)
                put(at + crcAt, *crc);
            if (size)
                put(at + sizeAt, *size);
        }
    }
    return zip;
}


// A base for relationship types as well as the namespace of the `r` prefix: the templates append
// `/slide`, `/theme`, `/image` or `/officeDocument` to it.
inline const char* const relNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The default namespace of the .rels parts themselves, not to be mixed up with the one above,
// which names what a relationship points to.
inline const char* const pkgNS = "http://schemas.openxmlformats.org/package/2006/relationships";
// Bound to the prefix `sld` in the presentation and its slides but to `p` in the layout. Both are
// the same namespace to an XML parser, though not to code that matches text.
inline const char* const pmlNS = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline const char* const dmlNS = "http://schemas.openxmlformats.org/drawingml/2006/main";

// One slide as the generator writes it: PresentationML under "sld", the DrawingML prefix declared twice,
// text runs under "sld" and bold as a child element. `boxID` is the text box's shape id.
inline QString generatedSlide(const QString& text, const QString& boxID = QStringLiteral("12345678901"))
{
    // %2 fills both `xmlns:a` attributes, and a repeated attribute makes the slide ill-formed XML.
    // The default box id, 12345678901, is above 4294967295 and does not fit in 32 bits. Offsets
    // and extents are in EMU, 914400 to the inch, so the box is 8 by 2 inches, and sz="3200" means
    // 32 points. The five values go in with one arg call, so a `%1` inside `text` stays as it is,
    // but `&` and `<` must arrive already escaped.
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                          R"(<sld:sld xmlns:sld="%1" xmlns:a="%2" xmlns:r="%3" xmlns:a="%2"><sld:cSld><sld:spTree>)"
                          R"(<sld:nvGrpSpPr><sld:cNvPr id="1" name="Rect"/><sld:cNvGrpSpPr/><sld:nvPr/></sld:nvGrpSpPr><sld:grpSpPr/>)"
                          R"(<sld:sp><sld:nvSpPr><sld:cNvPr id="%5" name="TextBox"/><sld:cNvSpPr txBox="1"/><sld:nvPr/></sld:nvSpPr>)"
                          R"(<sld:spPr><a:xfrm><a:off x="914400" y="914400"/><a:ext cx="7315200" cy="1828800"/></a:xfrm>)"
                          R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></sld:spPr><sld:txBody><a:bodyPr/><a:lstStyle/>)"
                          R"(<a:p><sld:r><a:rPr lang="en-US" sz="3200"><a:b /></a:rPr><a:t>%4</a:t></sld:r></a:p></sld:txBody></sld:sp>)"
                          R"(</sld:spTree></sld:cSld><sld:clrMapOvr><a:masterClrMapping/></sld:clrMapOvr></sld:sld>)")
        .arg(QLatin1String(pmlNS), QLatin1String(dmlNS), QLatin1String(relNS), text, boxID);
}

// A presentation of the generated shape: a blank layout wired to the theme, no slide master, no slide
// relationships, the presentation's elements under "sld".
inline QList<PackageEntry> generatedPresentation(const QStringList& texts)
{
    const QLatin1String rel(relNS), pkg(pkgNS), pml(pmlNS), dml(dmlNS);
    QString slideIDs, slideRels, slideTypes;
    QList<PackageEntry> slides;
    // Each text adds to four places that must agree: the slide id list, the presentation's
    // relationships, the content types and the slide part. The first text gives id 256, the lowest
    // PresentationML allows for a slide, relationship rIdS1 and part slide1.xml; the second gives
    // 257, rIdS2 and slide2.xml.
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString n = QString::number(i + 1);
        slideIDs += QStringLiteral(R"(<sld:sldId id="%1" r:id="rIdS%2"/>)").arg(256 + i).arg(n);
        slideRels += QStringLiteral(R"(<Relationship Id="rIdS%1" Type="%2/slide" Target="slides/slide%1.xml"/>)").arg(n, rel);
        // Part names in the content types begin with a slash, while the entry names in the archive
        // do not.
        slideTypes += QStringLiteral(R"(<Override PartName="/ppt/slides/slide%1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>)").arg(n);
        slides.append({QStringLiteral("ppt/slides/slide%1.xml").arg(n), generatedSlide(texts[i]).toUtf8()});
    }
    const QString colours = QStringLiteral(
        R"(<a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="1F497D"/></a:dk2>)"
        R"(<a:lt2><a:srgbClr val="EEECE1"/></a:lt2><a:accent1><a:srgbClr val="4F81BD"/></a:accent1><a:accent2><a:srgbClr val="C0504D"/></a:accent2>)"
        R"(<a:accent3><a:srgbClr val="9BBB59"/></a:accent3><a:accent4><a:srgbClr val="8064A2"/></a:accent4><a:accent5><a:srgbClr val="4BACC6"/></a:accent5>)"
        R"(<a:accent6><a:srgbClr val="F79646"/></a:accent6><a:hlink><a:srgbClr val="0000FF"/></a:hlink><a:folHlink><a:srgbClr val="800080"/></a:folHlink>)");
    // `phClr` stands for the colour of whatever shape uses the style, so one fill serves every
    // slot below.
    const QString fill = QStringLiteral(R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)");
    const QString line = QStringLiteral(R"(<a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>)");
    // The schema asks for at least three fills, lines, effects and background fills in a format
    // scheme, hence %3 and %4 three times over and three empty effect styles.
    const QString theme = QStringLiteral(
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><a:theme xmlns:a="%1" name="Office"><a:themeElements>)"
        R"(<a:clrScheme name="Office">%2</a:clrScheme><a:fontScheme name="Office"><a:majorFont><a:latin typeface="Noto Sans"/>)"
        R"(<a:ea typeface=""/><a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Noto Sans"/><a:ea typeface=""/>)"
        R"(<a:cs typeface=""/></a:minorFont></a:fontScheme><a:fmtScheme name="Office"><a:fillStyleLst>%3%3%3</a:fillStyleLst>)"
        R"(<a:lnStyleLst>%4%4%4</a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle>)"
        R"(<a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>)"
        R"(<a:bgFillStyleLst>%3%3%3</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>)")
        .arg(dml, colours, fill, line);
    // The presentation has a slide id list but no master id list, and its relationships name the
    // slides and the theme only. The slide size of 9144000 by 6858000 EMU is 10 by 7.5 inches.
    QList<PackageEntry> entries{
        {QStringLiteral("[Content_Types].xml"),
         QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                        R"(<Default Extension="xml" ContentType="application/xml"/>)"
                        R"(<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>)"
                        R"(%1<Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"/>)"
                        R"(<Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/></Types>)")
             .arg(slideTypes).toUtf8()},
        {QStringLiteral("_rels/.rels"),
         QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="%1">)"
                        R"(<Relationship Id="rId1" Type="%2/officeDocument" Target="ppt/presentation.xml"/></Relationships>)")
             .arg(pkg, rel).toUtf8()},
        {QStringLiteral("ppt/presentation.xml"),
         QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><sld:presentation xmlns:sld="%1" xmlns:r="%2" xmlns:a="%3">)"
                        R"(<sld:sldIdLst>%4</sld:sldIdLst><sld:sldSz cx="9144000" cy="6858000"/><sld:notesSz cx="6858000" cy="9144000"/></sld:presentation>)")
             .arg(pml, rel, dml, slideIDs).toUtf8()},
        {QStringLiteral("ppt/_rels/presentation.xml.rels"),
         QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="%1">%2)"
                        R"(<Relationship Id="rIdT" Type="%3/theme" Target="theme/theme1.xml"/></Relationships>)")
             .arg(pkg, slideRels, rel).toUtf8()},
        {QStringLiteral("ppt/slideLayouts/slideLayout1.xml"),
         QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sldLayout xmlns:p="%1" xmlns:a="%2" xmlns:r="%3" type="blank">)"
                        R"(<p:cSld name="Blank"><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>)"
                        R"(<p:grpSpPr/></p:spTree></p:cSld></p:sldLayout>)")
             .arg(pml, dml, rel).toUtf8()},
        {QStringLiteral("ppt/slideLayouts/_rels/slideLayout1.xml.rels"),
         QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="%1">)"
                        R"(<Relationship Id="rId1" Type="%2/theme" Target="../theme/theme1.xml"/></Relationships>)")
             .arg(pkg, rel).toUtf8()},
        {QStringLiteral("ppt/theme/theme1.xml"), theme.toUtf8()},
    };
    // The slides follow the fixed parts, in the order of `texts`.
    return entries + slides;
}

// A word-processing document whose only picture is linked to `url`, not embedded.
inline QList<PackageEntry> linkedImageDocument(const QString& url)
{
    const QLatin1String rel(relNS), pkg(pkgNS), dml(dmlNS);
    // The picture resolves in two steps: the blip's `r:link` names rIdPicture, and that
    // relationship, marked External, carries the url. The url goes into an attribute unescaped, so
    // `&` must come as an entity; percent escapes such as %20 survive because all values are
    // filled in one pass.
    return {
        {QStringLiteral("[Content_Types].xml"),
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
        {QStringLiteral("_rels/.rels"),
         QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="%1">)"
                        R"(<Relationship Id="rId1" Type="%2/officeDocument" Target="word/document.xml"/></Relationships>)")
             .arg(pkg, rel).toUtf8()},
        {QStringLiteral("word/_rels/document.xml.rels"),
         QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="%1">)"
                        R"(<Relationship Id="rIdPicture" Type="%2/image" Target="%3" TargetMode="External"/></Relationships>)")
             .arg(pkg, rel, url).toUtf8()},
        {QStringLiteral("word/document.xml"),
         QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="%1" )"
                        R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" xmlns:a="%2" )"
                        R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body>)"
                        R"(<w:p><w:r><w:t>带远程图片的文档</w:t></w:r></w:p><w:p><w:r><w:drawing><wp:inline>)"
                        R"(<wp:extent cx="952500" cy="952500"/><wp:docPr id="1" name="Picture 1"/><a:graphic>)"
                        R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>)"
                        R"(<pic:nvPicPr><pic:cNvPr id="1" name="picture.png"/><pic:cNvPicPr/></pic:nvPicPr>)"
                        R"(<pic:blipFill><a:blip r:link="rIdPicture"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)"
                        R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="952500" cy="952500"/></a:xfrm>)"
                        R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>)"
                        R"(</wp:inline></w:drawing></w:r></w:p></w:body></w:document>)")
             .arg(rel, dml).toUtf8()},
    };
}

} // namespace NBTest
