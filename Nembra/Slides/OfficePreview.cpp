#include "Nembra/Slides/OfficePreview.h"

#include "Nembra/Dashboard/WorkFile.h"
#include "Nembra/Slides/PresentationRepair.h"
#include "Nembra/Requests/ClockWait.h"
#include "Nembra/Requests/QueuedWork.h"
#include "NBCore/APIClient/NetworkError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThreadPool>

#include <QCoro/QCoroTimer>

#include <csignal>
#include <unistd.h>

namespace Nembra {

namespace {

// The converter's profile settings: links to remote content are not followed (a document could
// otherwise make the client request any address, the local network included) and no macro runs. The
// last version run is set ahead of any installed one, so that no fresh profile counts as the first run
// after an upgrade: that run renders a hundred graphics tests, about half the converter's time.
const QByteArray profileSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Setup/Product"><prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>99</value></prop></item>
</oor:items>
)";

constexpr QFileDevice::Permissions ownerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Ends the converter and everything it started without holding the window: its process group gets
// SIGTERM, then SIGKILL after the grace time, and the process is awaited between short pauses.
QCoro::Task<> stop(QProcess& process, std::chrono::milliseconds grace)
{
    const qint64 group = process.processId();
    if (group <= 0)
        co_return;
    ::kill(pid_t(-group), SIGTERM);
    QElapsedTimer waited;
    waited.start();
    while (process.state() != QProcess::NotRunning && waited.elapsed() < grace.count())
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    ::kill(pid_t(-group), SIGKILL);
    while (process.state() != QProcess::NotRunning)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
}

// Whether the file holds a page object ("/Type /Page", not "/Pages"): read a piece at a time, so that
// a converted document of many megabytes is never one string.
bool hasPage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    // Enough of a piece's end to hold a page object's name cut in two.
    constexpr qsizetype overlap = 256;
    QByteArray piece;
    while (!file.atEnd()) {
        piece += file.read(1 << 20);
        const QRegularExpressionMatch found = page.match(QString::fromLatin1(piece));
        // A name at the very end may go on as "/Pages" in the next piece.
        if (found.hasMatch() && (found.capturedEnd() < piece.size() || file.atEnd()))
            return true;
        piece = piece.right(overlap);
    }
    return false;
}

// One run of the converter over `input`, writing its PDF into `output`; the PDF's path.
QCoro::Task<QString> convert(QString input, QString type, QString profile, QString output, std::shared_ptr<Clock> clock,
                             std::shared_ptr<ConnectionToken> cancel, OfficePreview::Limits limits)
{
    QProcess process;
    process.setProgram(limits.program);
    // Every argument is separate and the document's path is absolute, so no name becomes an option.
    process.setArguments({QStringLiteral("--headless"), QStringLiteral("--norestore"),
                          QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded),
                          QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), output, input});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Its own process group, so that the second process it starts ends with it.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start();
    if (!process.waitForStarted())
        throw ConverterUnavailable(limits.program);
    const QDateTime deadline = clock->now().addMSecs(limits.deadline.count());
    while (process.state() != QProcess::NotRunning) {
        if (cancel->cancelled() || clock->now() >= deadline) {
            co_await stop(process, limits.grace);
            if (cancel->cancelled())
                throw NBCore::NetworkError(NBCore::NetworkError::Kind::Cancelled);
            throw ConversionTimedOut();
        }
        co_await wait(clock, cancel, limits.poll);
    }
    const QString pdf = output + u'/' + QFileInfo(input).completeBaseName() + QStringLiteral(".pdf");
    const QFileInfo converted(pdf);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !converted.isFile() ||
        converted.size() > WorkFile::previewLimit)
        throw DocumentUnreadable(type);
    QueuedWork<bool> check(*QThreadPool::globalInstance(), [pdf] { return hasPage(pdf); });
    if (!co_await std::move(check))
        throw DocumentUnreadable(type);
    co_return pdf;
}

} // namespace

DocumentUnreadable::DocumentUnreadable(const QString& type)
    : NBError(type == u"ppt" || type == u"pptx" ? QStringLiteral("系统无法解析此演示文稿，请下载原文件。")
                                               : QStringLiteral("系统无法解析此文档，请下载原文件。"))
{
}

ConverterUnavailable::ConverterUnavailable(const QString& program)
    : NBError(QStringLiteral("无法启动文档转换程序 %1，请确认已安装 LibreOffice 后重试。").arg(program))
{
}

ConversionTimedOut::ConversionTimedOut() : NBError(QStringLiteral("文档转换超时，请稍后重试。")) {}

bool OfficePreview::handles(const QString& type)
{
    return type == u"docx" || type == u"xlsx" || type == u"ppt" || type == u"pptx";
}

QString OfficePreview::localName(const QString& name, const QString& type)
{
    return WorkFile::safeComponent(name) ? name : QStringLiteral("preview.") + type;
}

QString OfficePreview::folder() const
{
    return QFileInfo(m_original->path()).absolutePath();
}

QCoro::Task<std::shared_ptr<OfficePreview>> OfficePreview::prepare(QByteArray data, QString type, QString name,
                                                                   std::shared_ptr<Clock> clock,
                                                                   std::shared_ptr<ConnectionToken> cancel,
                                                                   Limits limits)
{
    if (!handles(type))
        throw DocumentUnreadable(type);
    // The original lies alone in a fresh owner-only folder that goes with it; the profile and the PDF
    // are made inside it, so every way out removes them too.
    std::shared_ptr<NBCore::FileDownload> original = NBCore::FileDownload::previewing(data, localName(name, type));
    const QDir folder = QFileInfo(original->path()).absoluteDir();
    const QString profile = folder.filePath(QStringLiteral("profile"));
    const QString output = folder.filePath(QStringLiteral("out"));
    if (!folder.mkdir(QStringLiteral("profile"), ownerOnly) || !folder.mkdir(QStringLiteral("out"), ownerOnly) ||
        !QDir(profile).mkdir(QStringLiteral("user"), ownerOnly))
        throw NBCore::LocalFileError(QStringLiteral("无法创建转换目录"));
    QFile settings(profile + QStringLiteral("/user/registrymodifications.xcu"));
    if (!settings.open(QIODevice::WriteOnly) || settings.write(profileSettings) != profileSettings.size() ||
        !settings.flush())
        throw NBCore::LocalFileError(settings.errorString());
    settings.close();

    // The converter accepts a presentation of the generated shape and silently drops its text, so no
    // rejection would ever call for the repair: the repair, which copies only that shape, goes first,
    // and the original is converted when there is no copy or the copy is rejected.
    QList<std::shared_ptr<NBCore::FileDownload>> inputs;
    if (type == u"pptx") {
        try {
            if (std::shared_ptr<NBCore::FileDownload> copy = co_await PresentationRepair::compatibleCopy(original->path(), cancel))
                inputs.append(std::move(copy));
        } catch (const RepairCancelled&) {
            throw NBCore::NetworkError(NBCore::NetworkError::Kind::Cancelled);
        } catch (const std::exception&) {
            // Not repairable: the original alone.
        }
    }
    inputs.append(original);
    QString pdf;
    for (qsizetype i = 0; i < inputs.size() && pdf.isEmpty(); ++i) {
        try {
            pdf = co_await convert(inputs[i]->path(), type, profile, output, clock, cancel, limits);
        } catch (const DocumentUnreadable&) {
            if (i + 1 == inputs.size() || cancel->cancelled())
                throw;
        }
    }
    co_return std::shared_ptr<OfficePreview>(new OfficePreview(std::move(original), pdf));
}

} // namespace Nembra
