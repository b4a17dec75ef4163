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
// with `answer` or `cancel`. The folder is the one last saved into, at first the user's downloads
// (StartFolders).
// A chosen file that exists already is taken only after the user agreed to replace it (`replacing`
// names it while the question is open). One question at a time: a new one ends the one still open as
// cancelled. Owned by the window rather than by one sheet, so that an answer reaches its download
// after the sheet has gone.
class PromptedSaveLocation : public QObject, public SaveLocation {
    Q_OBJECT
    Q_PROPERTY(QUrl folder READ folder NOTIFY folderChanged)
    Q_PROPERTY(QString replacing READ replacing NOTIFY replacingChanged)
public:
    QCoro::Task<std::optional<QString>> choose(QString name) override;
    QUrl folder() const;
    const QString& replacing() const { return m_replacing; }
    // The panel's file, relative to the panel's folder when the user typed a bare name.
    Q_INVOKABLE void answer(const QUrl& file, const QUrl& folder = {});
    Q_INVOKABLE void cancel();
    // The answer to the question about an existing file; a second answer is ignored.
    Q_INVOKABLE void replace(bool confirmed);

signals:
    // The panel is to open in `folder` proposing `name`.
    void asked(const QString& name);
    void answered(const QString& path);
    void replaced(bool confirmed);
    void folderChanged();
    void replacingChanged();

private:
    QString m_replacing;
    // The question being asked; an answer resumes only the latest one.
    int m_question = 0;
    bool m_open = false;
};

} // namespace Nembra
