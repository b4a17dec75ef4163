#include "PreviewContent.h"

#include "Nembra/Library/PreviewText.h"
#include "Nembra/Slides/OfficePreview.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPdfDocument>

namespace Nembra {

namespace {

// A document that opens, needs no password and has a page.
bool readablePDF(const QByteArray& bytes)
{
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
    if (type == u"svg" && !PreviewText::selfContainedSVG(bytes))
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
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
    if (m_preview)
        disconnect(m_preview, nullptr, this, nullptr);
    m_preview = preview;
    if (preview) {
        connect(preview, &FilePreview::dataChanged, this, &PreviewContent::decode);
        connect(preview, &FilePreview::changed, this, &PreviewContent::choose);
    }
    decode();
    emit previewChanged();
}

void PreviewContent::notice(const QString& title, const QString& icon)
{
    m_kind = QStringLiteral("notice");
    m_noticeTitle = title;
    m_noticeIcon = icon;
}

// Decodes once per read: the PDF, the image or the text, in the viewer choice's order.
void PreviewContent::decode()
{
    m_document.reset();
    m_image = QImage();
    m_text.reset();
    m_formattedJSON.reset();
    m_markdown.reset();
    m_kind.clear();
    if (!m_preview || !m_preview->data() || m_preview->sensitive()) {
        emit changed();
        return;
    }
    const WorkFile& file = m_preview->file();
    const QByteArray& bytes = *m_preview->data();
    const QString type = file.type();
    if (type == u"pdf") {
        if (readablePDF(bytes)) {
            try {
                m_document = NBCore::FileDownload::previewing(bytes, OfficePreview::localName(file.displayName(), type));
                m_kind = QStringLiteral("pdf");
            } catch (const NBCore::NBError& error) {
                notice(error.errorDescription(), QStringLiteral("doc.questionmark"));
            }
        } else {
            notice(unreadablePDF, QStringLiteral("doc.questionmark"));
        }
        emit changed();
        return;
    }
    if (file.imageMessage || file.category() == u"图片") {
        m_image = decodedImage(bytes, type);
        if (!m_image.isNull()) {
            m_kind = QStringLiteral("image");
            emit changed();
            return;
        }
    }
    if (m_preview->office()) {
        m_kind = m_preview->slides() ? QStringLiteral("slides") : QStringLiteral("pdf");
        emit changed();
        return;
    }
    m_text = PreviewText::decode(bytes);
    if (!m_text) {
        notice(unsupported, QStringLiteral("doc"));
        emit changed();
        return;
    }
    if (type == u"json")
        m_formattedJSON = PreviewText::formattedJSON(bytes);
    if (type == u"md" || type == u"markdown")
        m_markdown = std::make_unique<MarkdownDocument>(*m_text);
    choose();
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
    if (kind == m_kind && !m_kind.isEmpty() && type != u"json")
        return;
    m_kind = kind;
    emit changed();
}

QUrl PreviewContent::documentUrl() const
{
    if (m_document)
        return m_document->url();
    if (m_preview && m_preview->office())
        return m_preview->office()->url();
    return {};
}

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
