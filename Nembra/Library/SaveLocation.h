#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace Nembra {

// Where the user wants a downloaded file: the window asks with a save panel, tests answer directly.
class SaveLocation {
public:
    virtual ~SaveLocation() = default;
    // The chosen local path for a file suggested as `name`, or none when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> choose(QString name) = 0;
};

// The save panel's side: `asked` opens the panel, which answers with `answer` or `cancel`.
class PromptedSaveLocation : public QObject, public SaveLocation {
    Q_OBJECT
public:
    QCoro::Task<std::optional<QString>> choose(QString name) override;
    Q_INVOKABLE void answer(const QUrl& url);
    Q_INVOKABLE void cancel();

signals:
    void asked(const QString& name);
    void answered(const QString& path);
};

} // namespace Nembra
