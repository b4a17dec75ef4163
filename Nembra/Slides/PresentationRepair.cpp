/*
 * Turns the zip package of a presentation into a map of part texts, rewires it and packs it again.
 * compatibleCopy drives the path on a worker thread: readFile and readArchive yield the parts,
 * repaired links slides, layout, master and theme, and written normalises the slides while
 * packing. A package outside the accepted form ends as an empty optional and then as a null copy,
 * whereas an archive that cannot be read or a cancellation travels as an exception.
 */
#include "Nembra/Slides/PresentationRepair.h"

#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Dashboard/WorkFile.h"
#include "Nembra/Requests/QueuedWork.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <exception>
#include <list>
#include <variant>

namespace Nembra {

RepairCancelled::RepairCancelled() : NBError(QStringLiteral("已取消")) {}

namespace PresentationRepair {

namespace {

using namespace Qt::StringLiterals;

constexpr qint64 chunkSize = 16384;

const QString REL = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships"_s;
const QString PKG = u"http://schemas.openxmlformats.org/package/2006/relationships"_s;
const QString PML = u"http://schemas.openxmlformats.org/presentationml/2006/main"_s;
const QString DML = u"http://schemas.openxmlformats.org/drawingml/2006/main"_s;

const QString layout1 = u"ppt/slideLayouts/slideLayout1.xml"_s;
const QString layout1Relationships = u"ppt/slideLayouts/_rels/slideLayout1.xml.rels"_s;
const QString layout2 = u"ppt/slideLayouts/slideLayout2.xml"_s;
const QString theme = u"ppt/theme/theme1.xml"_s;
const QString firstSlide = u"ppt/slides/slide1.xml"_s;
const QString presentation = u"ppt/presentation.xml"_s;
const QString presentationRelationships = u"ppt/_rels/presentation.xml.rels"_s;
const QString contentTypes = u"[Content_Types].xml"_s;
const QString master1 = u"ppt/slideMasters/slideMaster1.xml"_s;
const QString master2 = u"ppt/slideMasters/slideMaster2.xml"_s;
const QString master1Relationships = u"ppt/slideMasters/_rels/slideMaster1.xml.rels"_s;
const QString slidePrefix = u"ppt/slides/slide"_s;
const QString masterPrefix = u"ppt/slideMasters/"_s;

const QString themeLink = u"/theme\" Target=\"../theme/theme1.xml\""_s;

QString slideRelationships()
{
    return u"<Relationships xmlns=\""_s + PKG + u"\">\n<Relationship Id=\"rId1\" Type=\""_s + REL +
           u"/slideLayout\" Target=\"../slideLayouts/slideLayout1.xml\"/></Relationships>"_s;
}

// rId1 must stay the layout, because masterPart() refers to it by that id. The theme hangs here
// once repaired() has turned the layout's own theme link into a link to the master.
QString masterRelationships()
{
    return u"<Relationships xmlns=\""_s + PKG + u"\">\n<Relationship Id=\"rId1\" Type=\""_s + REL +
           u"/slideLayout\" Target=\"../slideLayouts/slideLayout1.xml\"/>\n<Relationship Id=\"rId2\" Type=\""_s + REL +
           u"/theme\" Target=\"../theme/theme1.xml\"/></Relationships>"_s;
}

// A master with an empty shape tree, so it draws no shapes of its own onto the slides. The layout
// id is one above the 2147483648 that repaired() gives the master, since the two ids must not
// coincide.
QString masterPart()
{
    return u"<p:sldMaster xmlns:p=\""_s + PML + u"\" xmlns:a=\""_s + DML + u"\" xmlns:r=\""_s + REL + u"\">\n"_s +
           u"<p:cSld><p:spTree><p:nvGrpSpPr/><p:grpSpPr/></p:spTree></p:cSld>\n"_s +
           u"<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "_s +
           u"accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "_s +
           u"folHlink=\"folHlink\"/>\n"_s +
           u"<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst></p:sldMaster>"_s;
}

bool isSlide(const QString& path)
{
    return path.startsWith(slidePrefix) && path.endsWith(u".xml"_s);
}

void checkStop(const StopFlag& stop)
{
    if (stop && stop->load())
        throw RepairCancelled();
}

// Owns an open archive. zip_discard drops it without writing, so an exception or an early return
// leaves no half-written package; after a successful zip_close the pointer must be set to null.
struct Archive {
    zip_t* archive = nullptr;
    ~Archive()
    {
        if (archive)
            zip_discard(archive);
    }
};

struct OpenEntry {
    zip_file_t* file = nullptr;
    ~OpenEntry()
    {
        if (file)
            zip_fclose(file);
    }
};

NBCore::LocalFileError unreadable()
{
    return NBCore::LocalFileError(u"无法读取演示文稿的压缩包"_s);
}

bool isLink(zip_t* archive, zip_uint64_t index)
{
    // Unix hosts keep the file mode in the upper 16 bits: 0xA1FF0000 shifted right by 16 gives
    // 0xA1FF, whose type bits 0xA000 mark a symbolic link.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

// The steps of the read for an open archive; none as soon as an entry is outside the accepted form.
std::optional<Parts> readArchive(zip_t* archive, const StopFlag& stop)
{
    Parts parts;
    // One budget for the whole package, lowered by every chunk: after a first part of 1,000,000
    // bytes, 15,777,216 of the 16,777,216 remain.
    qint64 budget = byteBudget;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    for (zip_int64_t index = 0; index < count; ++index) {
        checkStop(stop);
        if (parts.size() >= size_t(partLimit))
            return std::nullopt;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) != 0)
            throw unreadable();
        const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_CRC;
        if ((stat.valid & needed) != needed)
            return std::nullopt;
        const QByteArray name(stat.name);
        if (name.endsWith('/') || isLink(archive, zip_uint64_t(index)) || name.size() > pathLimit)
            return std::nullopt;
        if (!name.endsWith(".xml") && !name.endsWith(".rels"))
            return std::nullopt;
        // Stateless makes a sequence cut off at the end an error rather than input kept for a next
        // call. hasError() is meaningful only after the conversion to QString, which does the
        // decoding.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString path = utf8(name);
        if (utf8.hasError() || !WorkFile::safePath(path) || parts.contains(path))
            return std::nullopt;
        if (stat.size > zip_uint64_t(budget))
            return std::nullopt;

        OpenEntry entry{zip_fopen_index(archive, zip_uint64_t(index), 0)};
        if (!entry.file)
            throw unreadable();
        QByteArray data;
        uLong crc = crc32(0, nullptr, 0);
        for (;;) {
            const zip_int64_t read = zip_fread(entry.file, chunk.data(), zip_uint64_t(chunkSize));
            if (read < 0) {
                // libzip checks the CRC and the length itself at the end of the data: our own verdict.
                const int code = zip_error_code_zip(zip_file_get_error(entry.file));
                if (code == ZIP_ER_CRC || code == ZIP_ER_INCONS)
                    return std::nullopt;
                throw unreadable();
            }
            if (read == 0)
                break;
            // The declared size may be untrue, so the inflated bytes are counted too, and before
            // they are appended: data cannot outgrow what is left of the budget.
            if (read > budget)
                throw Dashboard::ReadTooLarge();
            budget -= read;
            data.append(chunk.constData(), read);
            crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(read));
        }
        if (zip_uint64_t(data.size()) != stat.size || crc != stat.crc)
            return std::nullopt;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(data);
        if (decoder.hasError())
            return std::nullopt;
        parts.emplace(path, std::move(text));
    }
    return parts;
}

const QString* part(const Parts& parts, const QString& path)
{
    const auto found = parts.find(path);
    return found == parts.end() ? nullptr : &found->second;
}

// False for a missing part as well, so one call tests presence and content.
bool holds(const Parts& parts, const QString& path, const QString& content)
{
    const QString* text = part(parts, path);
    return text && text->contains(content);
}

} // namespace

std::optional<Parts> read(const QByteArray& package, const StopFlag& stop)
{
    zip_error_t error;
    zip_error_init(&error);
    // The first 0 leaves the bytes with the caller: libzip reads them in place, which holds
    // because the archive is gone before this function returns.
    zip_source_t* source = zip_source_buffer_create(package.constData(), zip_uint64_t(package.size()), 0, &error);
    zip_error_fini(&error);
    if (!source)
        throw unreadable();
    zip_error_init(&error);
    Archive archive{zip_open_from_source(source, ZIP_RDONLY, &error)};
    zip_error_fini(&error);
    if (!archive.archive) {
        // A successful open takes over the source; after a failed one it is still ours to free.
        zip_source_free(source);
        throw unreadable();
    }
    return readArchive(archive.archive, stop);
}

std::optional<Parts> readFile(const QString& path, const StopFlag& stop)
{
    int error = 0;
    Archive archive{zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error)};
    if (!archive.archive)
        throw unreadable();
    return readArchive(archive.archive, stop);
}

std::optional<Parts> repaired(Parts parts)
{
    // All these conditions are tested before the first change, and they also guarantee that the
    // parts indexed with [] below exist, so that [] never creates an empty one.
    if (!holds(parts, layout1, u"type=\"blank\""_s) || part(parts, layout2) || !holds(parts, layout1Relationships, themeLink) ||
        !part(parts, theme) || !part(parts, firstSlide) || !holds(parts, presentation, u"<sld:sldIdLst>"_s) ||
        !holds(parts, presentationRelationships, u"</Relationships>"_s) || !holds(parts, contentTypes, u"</Types>"_s))
        return std::nullopt;

    parts[layout1Relationships].replace(themeLink, u"/slideMaster\" Target=\"../slideMasters/slideMaster1.xml\""_s);
    QStringList slides;
    for (const auto& [path, text] : parts) {
        if (isSlide(path))
            slides.append(path);
    }
    // try_emplace keeps relationships a slide already has. For ppt/slides/slide3.xml the added
    // part is ppt/slides/_rels/slide3.xml.rels.
    for (const QString& slide : std::as_const(slides))
        parts.try_emplace(u"ppt/slides/_rels/"_s + slide.section(u'/', -1) + u".rels"_s, slideRelationships());

    // Both references survive the emplace calls below, because std::map does not move its
    // elements.
    QString& deck = parts[presentation];
    QString& deckRelationships = parts[presentationRelationships];
    if (!part(parts, master1)) {
        // With no first master, any trace of another, be it a part, a list entry or the id
        // rIdMaster, refuses the package, as the additions could clash with it. This also leaves
        // the paths of both emplace calls free.
        const bool otherMaster = std::any_of(parts.begin(), parts.end(), [](const auto& p) { return p.first.startsWith(masterPrefix); });
        if (otherMaster || deck.contains(u"sldMasterId"_s) || deckRelationships.contains(u"rIdMaster"_s))
            return std::nullopt;
        // The master list goes in front of the slide list, the order the presentation schema
        // demands.
        deck.replace(u"<sld:sldIdLst>"_s,
                     u"<sld:sldMasterIdLst><sld:sldMasterId id=\"2147483648\" r:id=\"rIdMaster\"/></sld:sldMasterIdLst><sld:sldIdLst>"_s);
        deckRelationships.replace(u"</Relationships>"_s, u"<Relationship Id=\"rIdMaster\" Type=\""_s + REL +
                                                             u"/slideMaster\" Target=\"slideMasters/slideMaster1.xml\"/></Relationships>"_s);
        parts[contentTypes].replace(u"</Types>"_s,
                                    u"<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml\"/></Types>"_s);
        parts.emplace(master1, masterPart());
        parts.emplace(master1Relationships, masterRelationships());
        return parts;
    }
    // A first master is present: it must already be linked from the presentation and to the
    // layout, with no slideMaster2.xml beside it. From here on only the position of its list is
    // corrected.
    if (part(parts, master2) || !deckRelationships.contains(u"/slideMaster\" Target=\"slideMasters/slideMaster1.xml\""_s) ||
        !holds(parts, master1Relationships, u"../slideLayouts/slideLayout1.xml"_s))
        return std::nullopt;
    const QString open = u"<sld:sldMasterIdLst>"_s;
    const QString close = u"</sld:sldMasterIdLst>"_s;
    const qsizetype start = deck.indexOf(open);
    const qsizetype end = start < 0 ? -1 : deck.indexOf(close, start + open.size());
    if (end < 0)
        return std::nullopt;
    const QString block = deck.mid(start, end + close.size() - start);
    QString rest = deck;
    rest.remove(start, block.size());
    // The position is looked up after the removal, since cutting a block that stood earlier shifts
    // the slide list. Not found means the slide list stood only inside the block.
    const qsizetype slideList = rest.indexOf(u"<sld:sldIdLst>"_s);
    if (slideList < 0)
        return std::nullopt;
    rest.insert(slideList, block);
    deck = rest;
    return parts;
}

// Renumbers shapes only under narrow conditions, then mends the markup by literal replacements
// that run on every slide. shapeID is the last number given out: started at 1, a first slide of
// three shapes gets 2, 3 and 4, and the next renumbered one begins at 5.
QString normalizedSlide(QString text, int& shapeID)
{
    // Eleven digits are one more than in 4294967295, the largest unsigned 32-bit value.
    static const QRegularExpression textBox(uR"(<sld:cNvPr id="\d{11,}" name="TextBox")"_s);
    static const QRegularExpression shape(uR"(<sld:cNvPr id="\d+")"_s);
    // spid, Cxn and timing point to markup that refers to shapes by id, such as animations and
    // connectors; new numbers would break those references, so such slides keep theirs.
    if (text.contains(u"<sld:cNvPr id=\"1\" name=\"Rect\""_s) && !text.contains(u"spid="_s) && !text.contains(u"Cxn"_s) &&
        !text.contains(u"timing"_s) && textBox.match(text).hasMatch()) {
        QString renumbered;
        qsizetype from = 0;
        for (auto match = shape.globalMatch(text); match.hasNext();) {
            const QRegularExpressionMatch found = match.next();
            renumbered += QStringView(text).mid(from, found.capturedStart() - from);
            renumbered += u"<sld:cNvPr id=\""_s + QString::number(++shapeID) + u'"';
            from = found.capturedEnd();
        }
        renumbered += QStringView(text).mid(from);
        text = std::move(renumbered);
    }

    // A start tag that declares the DrawingML prefix twice is not XML: the second declaration goes.
    if (const qsizetype tag = text.indexOf(u"<sld:sld "_s); tag >= 0) {
        const qsizetype tagEnd = text.indexOf(u'>', tag);
        const QString declaration = u" xmlns:a=\""_s + DML + u'"';
        const qsizetype first = tagEnd < 0 ? -1 : text.indexOf(declaration, tag);
        if (first >= 0 && first + declaration.size() <= tagEnd) {
            const qsizetype second = text.indexOf(declaration, first + declaration.size());
            if (second >= 0 && second + declaration.size() <= tagEnd)
                text.remove(second, declaration.size());
        }
    }
    text.replace(u"<sld:r>"_s, u"<a:r>"_s);
    text.replace(u"</sld:r>"_s, u"</a:r>"_s);
    // The match begins with the closing bracket of the parent's start tag, so the bold child turns
    // into an attribute b of that parent, written before its bracket.
    text.replace(u"><a:b />"_s, u" b=\"1\">"_s);
    return text;
}

QByteArray written(const Parts& parts, const StopFlag& stop)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!target)
        throw NBCore::LocalFileError(u"无法写入演示文稿的副本"_s);
    zip_error_init(&error);
    Archive archive{zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error)};
    zip_error_fini(&error);
    if (!archive.archive) {
        zip_source_free(target);
        throw NBCore::LocalFileError(u"无法写入演示文稿的副本"_s);
    }
    // The archive closes into the source, which is read afterwards: a reference of our own.
    zip_source_keep(target);
    const std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(target, zip_source_free);
    // The writer reads the data when it closes the archive.
    std::list<QByteArray> data;
    int shapeID = 1;
    for (const auto& [path, text] : parts) {
        checkStop(stop);
        data.push_back((path.startsWith(slidePrefix) ? normalizedSlide(text, shapeID) : text).toUtf8());
        // The last 0 means that libzip takes no ownership of the bytes, so each text stays in the
        // list until zip_close has run.
        zip_source_t* source = zip_source_buffer(archive.archive, data.back().constData(), zip_uint64_t(data.back().size()), 0);
        const QByteArray name = path.toUtf8();
        const zip_int64_t index = source ? zip_file_add(archive.archive, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds.
            if (source)
                zip_source_free(source);
            throw NBCore::LocalFileError(u"无法写入演示文稿的副本"_s);
        }
        if (zip_set_file_compression(archive.archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0)
            throw NBCore::LocalFileError(u"无法写入演示文稿的副本"_s);
    }
    // This is where the parts are compressed and written. After a failure the archive is still
    // open, and its destructor discards it.
    if (zip_close(archive.archive) != 0)
        throw NBCore::LocalFileError(u"无法写入演示文稿的副本"_s);
    // zip_close has freed the archive; a discard in the destructor would free it twice.
    archive.archive = nullptr;

    QByteArray package;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(target, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || zip_source_open(target) != 0)
        return package;
    package.resize(qsizetype(stat.size));
    const zip_int64_t read = zip_source_read(target, package.data(), stat.size);
    zip_source_close(target);
    if (read != zip_int64_t(stat.size))
        package.clear();
    return package;
}

QCoro::Task<std::shared_ptr<NBCore::FileDownload>> compatibleCopy(QString path, std::shared_ptr<ConnectionToken> cancel)
{
    const QFileInfo file(path);
    if (file.suffix().toLower() != u"pptx")
        co_return std::shared_ptr<NBCore::FileDownload>();
    // Starts with the present state, so that a cancellation made before the connect below is not
    // missed. The worker's lambda shares ownership, so the flag lives as long as the worker needs
    // it.
    const StopFlag stop = std::make_shared<std::atomic<bool>>(cancel && cancel->cancelled());
    QObject watch;
    if (cancel)
        QObject::connect(cancel.get(), &NBCore::Cancellation::cancelledChanged, &watch, [stop] { *stop = true; });
    using Result = std::variant<QByteArray, std::exception_ptr>;
    // An exception is carried back as a value and thrown again after the await, so the awaiting
    // caller sees the original type.
    QueuedWork<Result> work(*QThreadPool::globalInstance(), [path, stop]() -> Result {
        try {
            std::optional<Parts> parts = readFile(path, stop);
            if (parts)
                parts = repaired(std::move(*parts));
            return parts ? written(*parts, stop) : QByteArray();
        } catch (...) {
            return std::current_exception();
        }
    });
    const Result result = co_await std::move(work);
    if (const auto* failure = std::get_if<std::exception_ptr>(&result))
        std::rethrow_exception(*failure);
    const QByteArray& package = std::get<QByteArray>(result);
    if (package.isEmpty())
        co_return std::shared_ptr<NBCore::FileDownload>();
    co_return NBCore::FileDownload::previewing(package, file.fileName());
}

} // namespace PresentationRepair

} // namespace Nembra
