#pragma once

#include "Nembra/Library/FilePreview.h"
#include "Nembra/Library/MarkdownDocument.h"
#include "NBCore/APIClient/FileDownload.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>

namespace Nembra {

// Which viewer shows a preview's bytes, and what it needs: the PDF written once to a private file for
// the PDF view, the decoded image, the text as shown. The decoded document and image are kept as long
// as the sheet shows the file; only the "源码" toggle changes what is shown.
class PreviewContent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Nembra::FilePreview* preview READ preview WRITE setPreview NOTIFY previewChanged)
    // "pdf", "image", "slides", "html", "markdown", "text" or "notice"; "decoding" while the bytes are
    // decoded, empty without bytes.
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(bool textFile READ textFile NOTIFY changed)
    Q_PROPERTY(QString noticeTitle READ noticeTitle NOTIFY changed)
    Q_PROPERTY(QString noticeIcon READ noticeIcon NOTIFY changed)
    Q_PROPERTY(QUrl documentUrl READ documentUrl NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QObject* markdown READ markdown NOTIFY changed)
    Q_PROPERTY(QImage image READ image NOTIFY changed)

public:
    static inline const QString unreadablePDF = QStringLiteral("PDF 已加密或无法读取，请下载原文件");
    static inline const QString unsupported = QStringLiteral("暂不支持此格式或内容过大，请下载原文件");

    using QObject::QObject;

    FilePreview* preview() const { return m_preview; }
    void setPreview(FilePreview* preview);
    const QString& kind() const { return m_kind; }
    bool textFile() const { return m_text.has_value(); }
    const QString& noticeTitle() const { return m_noticeTitle; }
    const QString& noticeIcon() const { return m_noticeIcon; }
    QUrl documentUrl() const;
    QString text() const;
    QObject* markdown() const { return m_markdown.get(); }
    const QImage& image() const { return m_image; }
    // Where the PDF view reads from; gone with this object.
    QString documentFolder() const;

signals:
    void previewChanged();
    void changed();

private:
    struct Decoded;
    static Decoded decoded(const QByteArray& bytes, const QString& type, const QString& name, bool image, bool converted);
    QCoro::Task<> decode();
    void choose();

    QPointer<FilePreview> m_preview;
    QString m_kind;
    QString m_noticeTitle;
    QString m_noticeIcon;
    std::shared_ptr<NBCore::FileDownload> m_document;
    QImage m_image;
    std::optional<QString> m_text;
    std::optional<QString> m_formattedJSON;
    std::unique_ptr<MarkdownDocument> m_markdown;
    // The generation of the running decode; an older one's result is dropped.
    int m_run = 0;
};

} // namespace Nembra
