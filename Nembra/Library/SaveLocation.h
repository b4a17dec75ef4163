#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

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

// The save panel's side: `asked` opens the panel in `folder` with the name filled in, which answers
// with `answer` or `cancel`. The folder is the one last saved into, at first the user's downloads.
class PromptedSaveLocation : public QObject, public SaveLocation {
    Q_OBJECT
    Q_PROPERTY(QUrl folder READ folder NOTIFY folderChanged)
public:
    QCoro::Task<std::optional<QString>> choose(QString name) override;
    QUrl folder() const;
    // The panel's file, relative to the panel's folder when the user typed a bare name.
    Q_INVOKABLE void answer(const QUrl& file, const QUrl& folder = {});
    Q_INVOKABLE void cancel();
    // No panel can be made on this system: the download fails with `reason`.
    Q_INVOKABLE void refuse(const QString& reason);

signals:
    void asked(const QUrl& suggestion);
    void answered(const QString& path);
    void folderChanged();

private:
    QString m_refusal;
};

} // namespace Nembra
