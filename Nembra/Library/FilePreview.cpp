/*
 * Runs the preview of one file: reads it, prepares an OfficePreview for the types that need one,
 * downloads the original to a chosen place and stores copies in personal or team files. start
 * reads at once unless the file is sensitive. load, runDownload and runSave are coroutines that
 * can resume after this object is gone or the account has changed, so they check both before
 * showing a result. They report through shared members such as m_loading, m_failure and m_saved,
 * followed by changed(). Saving a copy needs the bytes that load left in m_data, while a download
 * can fetch its own.
 */
#include "Nembra/Library/FilePreview.h"

#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Library/DesktopCopies.h"
#include "Nembra/Library/DownloadNotice.h"
#include "Nembra/Slides/OfficePreview.h"
#include "Nembra/Links/DesktopServices.h"
#include "Nembra/Links/LinkFollower.h"
#include "Nembra/Dashboard/Attachment.h"
#include "Nembra/Requests/RequestHelpers.h"
#include "Nembra/Workspace/Workspace.h"
#include "NBCore/APIClient/APIError.h"

#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

namespace Nembra {

FilePreview::FilePreview(Workspace* workspace, WorkFile file, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_file(std::move(file))
{
}

FilePreview::~FilePreview()
{
    // A read woken by the cancellation finds itself outdated and touches nothing.
    ++m_run;
    if (m_cancel)
        m_cancel->cancel();
}

bool FilePreview::slides() const
{
    const QString kind = type();
    return kind == u"pptx" || kind == u"ppt";
}

QString FilePreview::fileAction() const
{
    return sensitive() ? QStringLiteral("确认下载") : QStringLiteral("下载原文件");
}

void FilePreview::setSource(bool source)
{
    if (m_source == source)
        return;
    m_source = source;
    emit changed();
}

void FilePreview::setDestination(const QString& destination)
{
    if (m_destination == destination)
        return;
    m_destination = destination;
    emit changed();
}

double FilePreview::uploadFraction() const
{
    // An upload without a positive total counts as 0, which also avoids dividing by zero.
    if (!m_upload || m_upload->total <= 0)
        return 0;
    return double(m_upload->completed) / double(m_upload->total);
}

double FilePreview::downloadFraction() const
{
    if (!m_received || m_file.size <= 0)
        return 0;
    // The size comes from the file's record, so more bytes than that can arrive; 1200 received of
    // a recorded 1000 still give 1.0.
    return std::min(1.0, double(*m_received) / double(m_file.size));
}

QString FilePreview::loadingCaption() const
{
    if (!m_received)
        return QStringLiteral("正在读取文件…");
    if (m_file.size <= 0)
        return QStringLiteral("正在下载原文件…");
    // The conversion to int cuts the fraction off, so 999 of 1000 bytes read 99%, and 100% appears
    // only once the recorded size is reached.
    return QStringLiteral("正在下载原文件… %1%").arg(int(downloadFraction() * 100));
}

QString FilePreview::savingCaption() const
{
    return QStringLiteral("正在保存到 ") + (m_destination.isEmpty() ? QStringLiteral("个人文件") : m_workspace->titleOfTeam(m_destination)) +
           QStringLiteral(" / ") + copyDirectory();
}

QStringList FilePreview::destinationTitles() const
{
    QStringList titles;
    for (const QString& team : destinations())
        titles.append(m_workspace->titleOfTeam(team));
    return titles;
}

// Lists the teams a copy may go to. The personal area is not among them: an empty m_destination
// stands for it. Without a copy directory only a controller admin gets any teams, and then it is
// all of them. runSave checks the chosen team against this list again.
QStringList FilePreview::destinations() const
{
    const std::optional<LoginSession>& login = m_workspace->signedSession();
    if (!login || !login->cookie)
        return {};
    if (!copyDirectory().isEmpty())
        return m_workspace->copyTeams();
    const std::optional<NBCore::Profile>& profile = m_workspace->profile();
    if (!profile || !profile->isControllerAdmin())
        return {};
    QStringList names;
    for (const NBCore::JSONObject& team : m_workspace->teams())
        names.append(RequestHelpers::text(team, u"name"));
    return names;
}

// The order of the tests is the rule. Sensitive wins over everything, and data wins over loading,
// so the viewer stays in place while a download has m_loading set.
QString FilePreview::slot() const
{
    if (sensitive())
        return QStringLiteral("sensitive");
    if (m_data)
        return QStringLiteral("viewer");
    if (m_loading)
        return QStringLiteral("loading");
    return QStringLiteral("unavailable");
}

// Rethrows the stored exception to sort it by type, with the general NBError handler after the
// specific ones because the first match wins. The flag in the result tells whether another attempt
// is worth offering: not for a 403 or a file over the limit, but for a 404, since the file may
// come back.
FilePreview::Failure FilePreview::failureOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NBCore::APIError& failure) {
        if (failure.kind() == NBCore::APIError::Kind::Http && failure.status() == 403)
            return {QStringLiteral("当前账号无权读取这个文件。"), false};
        if (failure.kind() == NBCore::APIError::Kind::Http && failure.status() == 404)
            return {QStringLiteral("文件已移除或当前版本不可用。"), true};
        if (failure.kind() == NBCore::APIError::Kind::ReplyTooLarge)
            return {limitText, false};
        // A record we cannot use reads the same at every attempt.
        return {failure.errorDescription(), failure.kind() != NBCore::APIError::Kind::InvalidResponse};
    } catch (const Dashboard::ReadTooLarge&) {
        return {limitText, false};
    } catch (const DocumentUnreadable& failure) {
        return {failure.errorDescription(), false};
    } catch (const NBCore::NBError& failure) {
        return {failure.errorDescription(), true};
    } catch (...) {
        return {QStringLiteral("无法读取文件。"), true};
    }
}

// Compares account ids, so a renewed session of the same account still counts, while a signed-out
// workspace does not.
bool FilePreview::sameAccount(const LoginSession& login) const
{
    const std::optional<NBCore::AccountSession> now = m_workspace->session();
    return now && now->id() == login.account.id();
}

void FilePreview::start()
{
    // A sensitive file is not read here; clearing m_loading is enough, as slot() reports
    // "sensitive" by itself.
    if (sensitive()) {
        m_loading = false;
        emit changed();
        return;
    }
    load();
}

void FilePreview::retry()
{
    // A running download sets the same flag, so a retry is ignored during one as well.
    if (m_loading)
        return;
    ++m_attempt;
    start();
}

void FilePreview::finishLoading()
{
    m_loading = false;
    emit changed();
}

// Reads the file and, where OfficePreview handles its type, converts it before anything is shown.
// Each call outdates the one before, and after each wait the coroutine first makes sure it is
// still the newest one on a living object.
QCoro::Task<> FilePreview::load()
{
    QPointer<FilePreview> self(this);
    const std::optional<LoginSession> login = m_workspace->signedSession();
    if (!login)
        co_return;
    // The number is raised before the older read is cancelled, so that read finds itself outdated
    // even if the cancellation resumes it at once.
    const int run = ++m_run;
    if (m_cancel)
        m_cancel->cancel();
    const auto cancel = m_cancel = std::make_shared<ConnectionToken>(ConnectionKey{});
    m_failure.clear();
    m_loading = true;
    m_retryPreview = false;
    emit changed();
    // A file over the preview limit fails without a request, and m_retryPreview stays false
    // because a second attempt would end the same way.
    if (m_file.tooLargeToPreview()) {
        m_failure = limitText;
        finishLoading();
        co_return;
    }
    // A local copy, since m_file goes away with this object while the read may still be under way.
    const WorkFile file = m_file;
    std::exception_ptr failure;
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await file.read(*login, WorkFile::previewLimit, cancel);
    } catch (...) {
        // Held instead of handled here, so that the check for an outdated read comes before any
        // message is set.
        failure = std::current_exception();
    }
    // A closed sheet or a newer read: nothing of this one is shown.
    if (!self || run != m_run)
        co_return;
    if (bytes && OfficePreview::handles(file.type())) {
        if (!sameAccount(*login)) {
            finishLoading();
            co_return;
        }
        std::shared_ptr<OfficePreview> office;
        try {
            office = co_await OfficePreview::prepare(*bytes, file.type(), file.displayName(), m_clock, cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || run != m_run)
            co_return;
        if (office) {
            // Checked a second time because the account can change during the conversion. The read
            // then ends with neither data nor a message.
            if (!sameAccount(*login)) {
                finishLoading();
                co_return;
            }
            // Set before dataChanged() goes out, so whoever handles that signal finds the
            // converted document together with the bytes.
            m_office = std::move(office);
        }
    }
    // A failed conversion lands here too: m_data is not set from this read, although the bytes did
    // arrive.
    if (failure) {
        const Failure shown = failureOf(failure);
        m_failure = shown.text;
        m_retryPreview = shown.retry;
    } else if (!sameAccount(*login)) {
        finishLoading();
        co_return;
    } else {
        m_data = std::move(bytes);
        // Cleared before the signal so that its handlers do not see a finished read as still
        // loading.
        m_loading = false;
        emit dataChanged();
    }
    finishLoading();
}

void FilePreview::download()
{
    runDownload();
}

// A download that has its path runs to its end even when the sheet closes meanwhile: the file lands
// where the user chose, and the window's notice says so.
QCoro::Task<> FilePreview::runDownload()
{
    // What the download needs after its first wait is copied into locals here and below, so it can
    // finish without touching members of a closed sheet.
    QPointer<FilePreview> self(this);
    QPointer<Workspace> workspace(m_workspace);
    const std::optional<LoginSession> login = m_workspace->signedSession();
    const std::shared_ptr<SaveLocation> location = m_location;
    if (!login || !location)
        co_return;
    m_loading = true;
    emit changed();
    const std::shared_ptr<DownloadNotice> notice = m_notice;
    const WorkFile file = m_file;
    const std::optional<QByteArray> data = m_data;
    // Does the work of sameAccount through the guarded workspace pointer, because that method
    // needs this object to be alive.
    const auto account = [&] {
        const std::optional<NBCore::AccountSession> now = workspace ? workspace->session() : std::nullopt;
        return now && now->id() == login->account.id();
    };
    // Each way out after the chooser opens passes through here. Two empty strings mean a quiet
    // end, such as a dismissed chooser: the loading state is cleared and no notice is given. If
    // the sheet is gone or m_left is set, a real outcome goes to the notice and the members stay
    // untouched.
    const auto finish = [&](const QString& saved, const QString& failure) {
        if (!self || self->m_left) {
            if (notice && !(saved.isEmpty() && failure.isEmpty()))
                notice->announce(failure.isEmpty() ? saved : failure, !failure.isEmpty());
            return;
        }
        m_loading = false;
        m_received.reset();
        if (!saved.isEmpty()) {
            // A read failure of a file too large to preview stays; an earlier save's does not.
            if (data)
                m_failure.clear();
            // The message now speaks of a downloaded file, so showCopy must no longer lead to a
            // copy stored earlier.
            m_copy.reset();
            m_saved = saved;
        }
        if (!failure.isEmpty())
            m_failure = failure;
        emit changed();
    };
    std::optional<QString> path;
    try {
        path = co_await location->choose(WorkFile::proposedName(file.displayName()));
    } catch (...) {
        finish({}, downloadFailureOf(std::current_exception()));
        co_return;
    }
    // The account may have changed while the chooser was open; the download then stops before a
    // request is made or a file written.
    if (!path || !account()) {
        finish({}, {});
        co_return;
    }
    try {
        if (data) {
            // Bytes already read are written without another request. QSaveFile replaces the
            // target only on commit, so a failed write leaves an existing file as it was.
            QSaveFile target(*path);
            if (!target.open(QIODevice::WriteOnly) || target.write(*data) != data->size() || !target.commit())
                throw NBCore::LocalFileError(target.errorString());
        } else {
            // The sheet follows the share received, a percent at a time; a sheet that has gone
            // follows nothing.
            const auto received = std::make_shared<qint64>(0);
            // The count is shared with the handler below, so it stays valid for whichever of the
            // two lasts longer.
            if (self)
                self->m_received = received;
            const qint64 size = file.size;
            const auto heard = [self, received, size](qint64 count) {
                const auto percent = [size](qint64 bytes) { return size > 0 ? bytes * 100 / size : 0; };
                // Signals only when the whole percent changes. With a size of 2000, going from
                // 1000 to 1019 bytes stays at 50 and is silent, while 1020 gives 51. Without a
                // known size the percent stays 0 and no signal is sent from here.
                const bool moved = percent(count) != percent(*received);
                *received = count;
                if (self && moved)
                    emit self->changed();
            };
            // Started apart from the co_await: GCC 12 mishandles such temporaries inside one.
            QCoro::Task<std::shared_ptr<NBCore::FileDownload>> fetching =
                Dashboard::download(file.request(*login), QStringLiteral("download"), NBCore::ReplyLimit::fileOnDisk, heard);
            const std::shared_ptr<NBCore::FileDownload> fetched = co_await std::move(fetching);
            // After a change of account the fetched file is not moved to the chosen path.
            if (!account()) {
                finish({}, {});
                co_return;
            }
            fetched->moveTo(*path);
        }
    } catch (...) {
        finish({}, downloadFailureOf(std::current_exception()));
        co_return;
    }
    finish(QStringLiteral("已下载到 ") + QFileInfo(*path).fileName(), {});
}

QString FilePreview::downloadFailureOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NBCore::NBError& failure) {
        return failure.errorDescription();
    } catch (...) {
        return QStringLiteral("无法下载文件。");
    }
}

void FilePreview::save()
{
    runSave();
}

void FilePreview::saveSlide(const QString& target)
{
    // Sets the shared destination first, so the save goes through the same check of allowed teams
    // as any other.
    setDestination(target);
    runSave();
}

QCoro::Task<> FilePreview::runSave()
{
    QPointer<FilePreview> self(this);
    const std::optional<LoginSession> login = m_workspace->signedSession();
    const std::optional<NBCore::Profile>& profile = m_workspace->profile();
    if (!login || !profile || !m_data)
        co_return;
    const QString owner = profile->name;
    // The allowed teams can change after one was picked, so the choice is checked again right
    // before the upload.
    if (saving() || (!m_destination.isEmpty() && !destinations().contains(m_destination))) {
        m_failure = unwritableTeam;
        emit changed();
        co_return;
    }
    // The upload advances this object while uploadFraction reads it through m_upload.
    const auto progress = m_upload = std::make_shared<UploadProgress>();
    progress->total = m_data->size();
    m_failure.clear();
    m_saved.clear();
    m_copy.reset();
    emit changed();
    // The transport advances the counts; the bar follows them.
    QTimer ticker;
    ticker.setInterval(100);
    // With this object as the receiver, Qt drops the connection when the sheet is destroyed, even
    // if the timer in the coroutine still runs.
    connect(&ticker, &QTimer::timeout, this, &FilePreview::changed);
    ticker.start();
    // setDestination can change the member during the upload; the copy and its message must name
    // the same place.
    const QString destination = m_destination;
    std::optional<WorkFile> stored;
    std::exception_ptr failure;
    try {
        // m_copyID is renewed only after a success, so another try after a failure passes the same
        // id to copyTarget, while the next separate copy gets its own.
        const WorkFile target = m_file.copyTarget(owner, destination, m_copyID);
        stored = co_await target.uploadCopy(*m_data, *login, progress);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_upload.reset();
    // A copy stored after the account changed sets no message and is not offered to showCopy.
    if (stored && sameAccount(*login)) {
        m_copy = stored;
        m_copyID = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_saved = QStringLiteral("已保存至 ") + (destination.isEmpty() ? QStringLiteral("个人文件") : destination) +
                  QStringLiteral(" / ") + stored->parentDirectory() + stored->displayName();
    } else if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const NBCore::APIError& error) {
            // A 403 here concerns writing to the folder, so it gets its own text instead of the
            // one failureOf gives for reading.
            m_failure = error.kind() == NBCore::APIError::Kind::Http && error.status() == 403
                            ? QStringLiteral("当前账号没有此目录的写入权限。")
                            : error.errorDescription();
        } catch (const NBCore::NBError& error) {
            m_failure = error.errorDescription();
        } catch (...) {
            m_failure = QStringLiteral("无法保存副本。");
        }
    }
    emit changed();
}

void FilePreview::showCopy()
{
    if (m_copy)
        m_workspace->showCopy(*m_copy);
}

void FilePreview::close()
{
    // A running save keeps the sheet open, so its progress and outcome can still be shown.
    if (!saving())
        m_workspace->setPreview(std::nullopt);
}

void FilePreview::openOriginal()
{
    DesktopServices* desktop = DesktopServices::current();
    // Only a file that load converted has an original to open here.
    if (!m_office || !desktop)
        return;
    try {
        // A false result means the desktop did not open the file and sets a message; an NBError
        // thrown on the way shows its own text instead.
        if (!desktop->openExternally(QUrl::fromLocalFile(DesktopCopies::keep(m_office->original()))))
            m_failure = noApplication;
    } catch (const NBCore::NBError& error) {
        m_failure = error.errorDescription();
    }
    emit changed();
}

void FilePreview::openLink(const QString& link)
{
    followLink(*m_workspace, link);
}

} // namespace Nembra
