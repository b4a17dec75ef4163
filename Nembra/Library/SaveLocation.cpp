/*
 * Carries a save question through a coroutine and signals: choose emits asked, waits for answered
 * and, when the path exists already, waits for replaced too. The window's calls to answer, cancel
 * and replace emit the signals that resume it. m_question tells a resumed choose whether a newer
 * one has taken over.
 */
#include "Nembra/Library/SaveLocation.h"

#include "Nembra/Library/StartFolders.h"

#include <QDir>
#include <QFileInfo>

#include <QCoro/QCoroSignal>

#include <utility>

namespace Nembra {

QCoro::Task<std::optional<QString>> PromptedSaveLocation::choose(QString name)
{
    // A question still open is answered as cancelled; its download ends without writing.
    if (m_open) {
        // The first signal ends a question waiting for a path, the second call one waiting for
        // consent to replace.
        emit answered(QString());
        replace(false);
    }
    const int question = ++m_question;
    m_open = true;
    // The awaiter is made before asked goes out, so an answer given during that emission is not
    // lost.
    auto answered = qCoro(this, &PromptedSaveLocation::answered);
    emit asked(name);
    const QString path = co_await std::move(answered);
    // m_open now belongs to the newer question, so it is left alone.
    if (question != m_question)
        co_return std::nullopt;
    if (path.isEmpty() || !QFileInfo(path).exists()) {
        m_open = false;
        if (path.isEmpty())
            co_return std::nullopt;
        co_return path;
    }
    auto replaced = qCoro(this, &PromptedSaveLocation::replaced);
    m_replacing = QFileInfo(path).fileName();
    emit replacingChanged();
    const bool confirmed = co_await std::move(replaced);
    if (question != m_question)
        co_return std::nullopt;
    m_open = false;
    if (!confirmed)
        co_return std::nullopt;
    co_return path;
}

QUrl PromptedSaveLocation::folder() const
{
    return QUrl::fromLocalFile(StartFolders::folder(QLatin1String(StartFolders::download)));
}

void PromptedSaveLocation::answer(const QUrl& file, const QUrl& folder)
{
    const QUrl base = folder.isLocalFile() ? folder : this->folder();
    // A name typed into the panel comes back as a relative or scheme-less address.
    QString path;
    // With the base `/home/u/Docs`, a typed `a.pdf` becomes `/home/u/Docs/a.pdf`. An address with
    // another scheme matches neither branch and counts as cancelled.
    if (file.isLocalFile())
        path = file.toLocalFile();
    else if (file.scheme().isEmpty() && !file.path().isEmpty())
        path = QDir(base.toLocalFile()).absoluteFilePath(file.path());
    if (path.isEmpty()) {
        emit answered(QString());
        return;
    }
    StartFolders::remember(QLatin1String(StartFolders::download), path);
    emit folderChanged();
    emit answered(path);
}

void PromptedSaveLocation::cancel()
{
    emit answered(QString());
}

void PromptedSaveLocation::replace(bool confirmed)
{
    if (m_replacing.isEmpty())
        return;
    // Cleared before the signals, so that a repeated call returns at the check above.
    m_replacing.clear();
    emit replacingChanged();
    emit replaced(confirmed);
}

} // namespace Nembra
