#pragma once

#include "Nembra/Requests/Clock.h"
#include "Nembra/Requests/ConnectionToken.h"
#include "NBCore/APIClient/FileDownload.h"
#include "NBCore/Errors/NBError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace Nembra {

// A document that the converter rejected: it ran and wrote no usable PDF. Retrying will not help.
class DocumentUnreadable : public NBCore::NBError {
public:
    // The text names a presentation for "ppt" and "pptx", a document otherwise.
    explicit DocumentUnreadable(const QString& type);
};

// The converter could not be started; it may be installed meanwhile.
class ConverterUnavailable : public NBCore::NBError {
public:
    explicit ConverterUnavailable(const QString& program);
};

// The converter was still running at the deadline, as on a busy machine.
class ConversionTimedOut : public NBCore::NBError {
public:
    ConversionTimedOut();
};

// An office document (docx, xlsx, ppt, pptx) converted to PDF by LibreOffice in a private folder of the
// preview directory: the original, a fresh converter profile and the PDF. The folder goes with the
// object and on every failure.
class OfficePreview {
public:
    struct Limits {
        std::chrono::milliseconds deadline{25000};
        std::chrono::milliseconds poll{100};
        // Time between the polite and the forced end of a converter that overran.
        std::chrono::milliseconds grace{2000};
        QString program = QStringLiteral("soffice");
    };

    // Throws ConverterUnavailable when the converter cannot start, ConversionTimedOut past the deadline,
    // DocumentUnreadable when it writes no usable PDF, NBCore::LocalFileError when the folder cannot be
    // made. A cancellation ends the wait at once with NBCore::NetworkError's cancellation.
    static QCoro::Task<std::shared_ptr<OfficePreview>> prepare(QByteArray data, QString type, QString name,
                                                               std::shared_ptr<Clock> clock,
                                                               std::shared_ptr<ConnectionToken> cancel,
                                                               Limits limits);
    static QCoro::Task<std::shared_ptr<OfficePreview>> prepare(QByteArray data, QString type, QString name,
                                                               std::shared_ptr<Clock> clock,
                                                               std::shared_ptr<ConnectionToken> cancel)
    {
        return prepare(std::move(data), std::move(type), std::move(name), std::move(clock), std::move(cancel), Limits());
    }
    static bool handles(const QString& type);
    // The original's local name: the display name when it is one safe component, else "preview." + type.
    static QString localName(const QString& name, const QString& type);

    // The converted PDF.
    const QString& pdf() const { return m_pdf; }
    QUrl url() const { return QUrl::fromLocalFile(m_pdf); }
    // The local copy of the document as received.
    const QString& original() const { return m_original->path(); }
    // The private folder holding everything.
    QString folder() const;

private:
    OfficePreview(std::shared_ptr<NBCore::FileDownload> original, QString pdf)
        : m_original(std::move(original)), m_pdf(std::move(pdf)) {}

    std::shared_ptr<NBCore::FileDownload> m_original;
    QString m_pdf;
};

} // namespace Nembra
