#include "Nembra/Library/SaveLocation.h"

#include <QUrl>

#include <QCoro/QCoroSignal>

namespace Nembra {

QCoro::Task<std::optional<QString>> PromptedSaveLocation::choose(QString name)
{
    auto answered = qCoro(this, &PromptedSaveLocation::answered);
    emit asked(name);
    const QString path = co_await std::move(answered);
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

void PromptedSaveLocation::answer(const QUrl& url)
{
    emit answered(url.isLocalFile() ? url.toLocalFile() : QString());
}

void PromptedSaveLocation::cancel()
{
    emit answered(QString());
}

} // namespace Nembra
