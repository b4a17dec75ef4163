#pragma once

#include "Nembra/Library/SaveLocation.h"
#include "Nembra/Dashboard/WorkFile.h"
#include "Nembra/Requests/Clock.h"
#include "Nembra/Requests/ConnectionToken.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

namespace Nembra {

class DownloadNotice;
class OfficePreview;
class Workspace;
struct UploadProgress;

// One file in the preview sheet: reading it for preview, the failure line and its retry, downloading
// it to a place the user picks and saving a copy into personal or team files. Lives as long as the
// sheet shows this file; whatever a read or a conversion answers after that is never shown.
class FilePreview : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString detail READ detail CONSTANT)
    Q_PROPERTY(QString origin READ origin CONSTANT)
    Q_PROPERTY(QString type READ type CONSTANT)
    Q_PROPERTY(bool sensitive READ sensitive CONSTANT)
    Q_PROPERTY(bool slides READ slides CONSTANT)
    Q_PROPERTY(QString copyDirectory READ copyDirectory CONSTANT)
    Q_PROPERTY(QString fileAction READ fileAction CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(bool retryPreview READ retryPreview NOTIFY changed)
    Q_PROPERTY(int attempt READ attempt NOTIFY changed)
    Q_PROPERTY(bool hasData READ hasData NOTIFY dataChanged)
    Q_PROPERTY(bool hasOriginal READ hasOriginal NOTIFY dataChanged)
    Q_PROPERTY(bool source READ source WRITE setSource NOTIFY changed)
    Q_PROPERTY(QString saved READ saved NOTIFY changed)
    Q_PROPERTY(bool hasCopy READ hasCopy NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(double uploadFraction READ uploadFraction NOTIFY changed)
    // While a file the preview did not read is downloaded: the share received (0 while the size is
    // unknown), and the line beside the busy indicator.
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(double downloadFraction READ downloadFraction NOTIFY changed)
    Q_PROPERTY(QString loadingCaption READ loadingCaption NOTIFY changed)
    Q_PROPERTY(QString savingCaption READ savingCaption NOTIFY changed)
    Q_PROPERTY(QString destination READ destination WRITE setDestination NOTIFY changed)
    Q_PROPERTY(QStringList destinations READ destinations NOTIFY changed)
    // The destinations' team display names, in the same order.
    Q_PROPERTY(QStringList destinationTitles READ destinationTitles NOTIFY changed)
    // "sensitive", "viewer", "loading" or "unavailable": what the content slot shows.
    Q_PROPERTY(QString slot READ slot NOTIFY changed)

public:
    static inline const QString limitText = QStringLiteral("文件超过 32 MB 预览上限，可直接下载。");
    static inline const QString noApplication = QStringLiteral("系统中没有可以打开此类文件的应用，可下载原文件后用其他应用打开。");
    static inline const QString unwritableTeam = QStringLiteral("当前团队不可写，请重新选择保存位置。");

    FilePreview(Workspace* workspace, WorkFile file, QObject* parent = nullptr);
    ~FilePreview() override;

    // The message and retry that a failed read shows.
    struct Failure {
        QString text;
        bool retry = false;
    };
    static Failure failureOf(std::exception_ptr error);
    // What a failed download says: the error's own text.
    static QString downloadFailureOf(std::exception_ptr error);

    const WorkFile& file() const { return m_file; }
    QString title() const { return m_file.displayName(); }
    QString detail() const { return m_file.detail(); }
    QString origin() const { return m_file.origin(); }
    QString type() const { return m_file.type(); }
    bool sensitive() const { return m_file.sensitive(); }
    bool slides() const;
    QString copyDirectory() const { return m_file.copyDirectory(); }
    QString fileAction() const;
    bool loading() const { return m_loading; }
    const QString& failure() const { return m_failure; }
    bool retryPreview() const { return m_retryPreview; }
    int attempt() const { return m_attempt; }
    bool hasData() const { return m_data.has_value(); }
    const std::optional<QByteArray>& data() const { return m_data; }
    const std::shared_ptr<OfficePreview>& office() const { return m_office; }
    // A converted document keeps its original as received, which the desktop's own application can open.
    bool hasOriginal() const { return m_office != nullptr; }
    bool source() const { return m_source; }
    void setSource(bool source);
    const QString& saved() const { return m_saved; }
    bool hasCopy() const { return m_copy.has_value(); }
    const std::optional<WorkFile>& copy() const { return m_copy; }
    const QString& copyID() const { return m_copyID; }
    bool saving() const { return m_upload != nullptr; }
    double uploadFraction() const;
    bool downloading() const { return m_received != nullptr; }
    double downloadFraction() const;
    QString loadingCaption() const;
    QString savingCaption() const;
    const QString& destination() const { return m_destination; }
    void setDestination(const QString& destination);
    QStringList destinations() const;
    QStringList destinationTitles() const;
    QString slot() const;

    // Where downloads ask for their path (the window's save panel; tests answer themselves), and the
    // clock the converter runs under.
    void setSaveLocation(std::shared_ptr<SaveLocation> location) { m_location = std::move(location); }
    void setClock(std::shared_ptr<Clock> clock) { m_clock = std::move(clock); }
    // Where a download that outlives the sheet tells how it ended.
    void setNotice(std::shared_ptr<DownloadNotice> notice) { m_notice = std::move(notice); }
    // The sheet no longer shows this file, though the object may live a little longer: from now on a
    // download ends with the window's notice.
    void leaveSheet() { m_left = true; }

    // The reading task: started once when the sheet shows, again by `retry`.
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void download();
    Q_INVOKABLE void save();
    Q_INVOKABLE void saveSlide(const QString& target);
    Q_INVOKABLE void showCopy();
    // Closes the sheet, unless a copy is being saved.
    Q_INVOKABLE void close();
    // Opens a copy of the original of a converted document, which outlives the sheet, with the desktop's
    // default application for its type; says so in the failure line when there is none.
    Q_INVOKABLE void openOriginal();
    // A link in the previewed file (Markdown, PDF): through the link rule, never straight to the system.
    Q_INVOKABLE void openLink(const QString& link);

    // The operations themselves, for tests that wait for their end.
    QCoro::Task<> load();
    QCoro::Task<> runDownload();
    QCoro::Task<> runSave();

signals:
    void changed();
    void dataChanged();

private:
    bool sameAccount(const LoginSession& login) const;
    void finishLoading();

    Workspace* m_workspace;
    WorkFile m_file;
    std::optional<QByteArray> m_data;
    std::shared_ptr<OfficePreview> m_office;
    QString m_failure;
    bool m_source = false;
    std::shared_ptr<UploadProgress> m_upload;
    // The bytes of the running download so far; none without one.
    std::shared_ptr<qint64> m_received;
    QString m_destination;
    QString m_saved;
    std::optional<WorkFile> m_copy;
    QString m_copyID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool m_retryPreview = false;
    int m_attempt = 0;
    bool m_loading = true;
    bool m_left = false;
    // The generation of the running read; a result of an older one is not shown.
    int m_run = 0;
    std::shared_ptr<ConnectionToken> m_cancel;
    std::shared_ptr<Clock> m_clock = Clock::system();
    std::shared_ptr<SaveLocation> m_location;
    std::shared_ptr<DownloadNotice> m_notice;
};

} // namespace Nembra
