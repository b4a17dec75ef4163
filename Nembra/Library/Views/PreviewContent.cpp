/*
 * Turns a preview's bytes into what one of the viewers can show and names that viewer in m_kind.
 * New data starts decode, which clears the old result, has decoded work on the thread pool and
 * then stores what it made on the interface thread. Texts take one more step through choose, which
 * also runs when the preview reports a change and picks between rendered and source form. m_run
 * ties a result to the read it came from.
 */
#include "PreviewContent.h"

#include "Nembra/Library/PreviewText.h"
#include "Nembra/Slides/OfficePreview.h"
#include "Nembra/Requests/QueuedWork.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPdfDocument>
#include <QThreadPool>

namespace Nembra {

namespace {

// A document that opens, needs no password and has a page.
bool readablePDF(const QByteArray& bytes)
{
    // Declared before the document so that it is destroyed after it, as the document reads from
    // the buffer.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    return document.status() == QPdfDocument::Status::Ready && document.error() == QPdfDocument::Error::None &&
           document.pageCount() > 0;
}

QImage decodedImage(const QByteArray& bytes, const QString& type)
{
    // A refused SVG gives a null image like any failed decoding, so the caller goes on to show its
    // source as text.
    if (type == u"svg" && !PreviewText::selfContainedSVG(bytes))
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file, without which many photographs would lie on
    // their side.
    reader.setAutoTransform(true);
    // Up to about 64 million pixels: photographs and large drawings, not Qt's default of 64 MB.
    reader.setAllocationLimit(256);
    return reader.read();
}

} // namespace

void PreviewContent::setPreview(FilePreview* preview)
{
    if (m_preview == preview)
        return;
    // Without this the previous preview could still start a decode here.
    if (m_preview)
        disconnect(m_preview, nullptr, this, nullptr);
    m_preview = preview;
    if (preview) {
        connect(preview, &FilePreview::dataChanged, this, &PreviewContent::decode);
        connect(preview, &FilePreview::changed, this, &PreviewContent::choose);
    }
    // Run at once because the preview may hold its data already; for a null preview this clears
    // the old content.
    decode();
    emit previewChanged();
}

// What the bytes decode to, made away from the interface thread.
struct PreviewContent::Decoded {
    // Stays empty for a text and for a converted office file; decode settles the kind of those.
    QString kind;
    QString noticeTitle;
    QString noticeIcon;
    std::shared_ptr<NBCore::FileDownload> document;
    QImage image;
    std::optional<QString> text;
    std::optional<QString> formattedJSON;
};

// Static and given values only, so that the pool thread touches neither this object nor the
// preview.
PreviewContent::Decoded PreviewContent::decoded(const QByteArray& bytes, const QString& type, const QString& name,
                                                bool image, bool converted)
{
    Decoded made;
    const auto notice = [&](const QString& title, const QString& icon) {
        made.kind = QStringLiteral("notice");
        made.noticeTitle = title;
        made.noticeIcon = icon;
    };
    if (type == u"pdf") {
        if (!readablePDF(bytes)) {
            notice(unreadablePDF, QStringLiteral("doc.questionmark"));
            return made;
        }
        try {
            made.document = NBCore::FileDownload::previewing(bytes, OfficePreview::localName(name, type));
            made.kind = QStringLiteral("pdf");
        } catch (const NBCore::NBError& error) {
            notice(error.errorDescription(), QStringLiteral("doc.questionmark"));
        }
        return made;
    }
    if (image) {
        made.image = decodedImage(bytes, type);
        if (!made.image.isNull()) {
            made.kind = QStringLiteral("image");
            return made;
        }
    }
    // An image that failed to decode falls through to the text attempt, but a converted office
    // file stops here with an empty kind.
    if (converted)
        return made;
    made.text = PreviewText::decode(bytes);
    if (!made.text) {
        notice(unsupported, QStringLiteral("doc"));
        return made;
    }
    // If parsing fails this stays empty, and text() shows the file as it was written.
    if (type == u"json")
        made.formattedJSON = PreviewText::formattedJSON(bytes);
    return made;
}

// Decodes once per read, in the viewer choice's order, on the pool: a large photograph or document
// would otherwise hold the window for as long as it decodes. Meanwhile the viewer shows "decoding".
QCoro::Task<> PreviewContent::decode()
{
    // This object may be destroyed while the coroutine waits, so the pointer is tested before any
    // member is read.
    QPointer<PreviewContent> self(this);
    // Raised before the early return below, so clearing also voids a decode under way. If run 1
    // ends after run 2 has begun, 1 no longer equals m_run and its result is dropped.
    const int run = ++m_run;
    m_document.reset();
    m_image = QImage();
    m_text.reset();
    m_formattedJSON.reset();
    m_markdown.reset();
    m_kind.clear();
    if (!m_preview || !m_preview->data() || m_preview->sensitive()) {
        emit changed();
        co_return;
    }
    const WorkFile& file = m_preview->file();
    // Copied before the wait, since the preview can change or go meanwhile; the reference `file`
    // is not used after it.
    const QByteArray bytes = *m_preview->data();
    const QString type = file.type();
    const QString name = file.displayName();
    const bool image = file.imageMessage || file.category() == u"图片";
    const bool converted = m_preview->office() != nullptr;
    m_kind = QStringLiteral("decoding");
    emit changed();
    // Named, not a temporary of the co_await: GCC 12 destroys such a lambda's captures twice.
    QueuedWork<Decoded> work(*QThreadPool::globalInstance(), [=] { return decoded(bytes, type, name, image, converted); });
    Decoded made = co_await std::move(work);
    if (!self || run != m_run || !m_preview)
        co_return;
    m_document = std::move(made.document);
    m_image = std::move(made.image);
    m_text = std::move(made.text);
    m_formattedJSON = std::move(made.formattedJSON);
    m_noticeTitle = made.noticeTitle;
    m_noticeIcon = made.noticeIcon;
    m_kind = made.kind;
    if (converted && m_kind.isEmpty())
        m_kind = m_preview->slides() ? QStringLiteral("slides") : QStringLiteral("pdf");
    // Built here and not on the pool, because a QObject belongs to the thread that creates it.
    if (m_text && (type == u"md" || type == u"markdown"))
        m_markdown = std::make_unique<MarkdownDocument>(*m_text);
    if (m_text) {
        // With an empty kind choose cannot return early, so it is certain to emit changed.
        m_kind.clear();
        choose();
        co_return;
    }
    emit changed();
}

// The text branch follows the "源码" toggle.
void PreviewContent::choose()
{
    if (!m_text)
        return;
    const QString type = m_preview->type();
    const bool rendered = !m_preview->source();
    QString kind = QStringLiteral("text");
    if (rendered && (type == u"html" || type == u"htm"))
        kind = QStringLiteral("html");
    else if (rendered && m_markdown)
        kind = QStringLiteral("markdown");
    // JSON is the exception because its kind stays "text" in both positions of the toggle while
    // text() switches between formatted and raw. A plain `txt` file looks the same either way and
    // sends no signal.
    if (kind == m_kind && !m_kind.isEmpty() && type != u"json")
        return;
    m_kind = kind;
    emit changed();
}

QUrl PreviewContent::documentUrl() const
{
    // A PDF written by decoded comes first; otherwise the address is that of the office
    // conversion.
    if (m_document)
        return m_document->url();
    if (m_preview && m_preview->office())
        return m_preview->office()->url();
    return {};
}

// Empty for an office conversion, whose file is not held in m_document.
QString PreviewContent::documentFolder() const
{
    return m_document ? QFileInfo(m_document->path()).absolutePath() : QString();
}

QString PreviewContent::text() const
{
    if (!m_text)
        return {};
    if (m_formattedJSON && !m_preview->source())
        return *m_formattedJSON;
    return *m_text;
}

} // namespace Nembra
