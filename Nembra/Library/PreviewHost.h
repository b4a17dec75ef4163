#pragma once

#include "Nembra/Library/DownloadNotice.h"
#include "Nembra/Library/FilePreview.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace Nembra {

class Workspace;

// The root view's side of `Workspace::preview`: one FilePreview per file identity, made afresh when
// another file is stored and dropped (with everything it holds) when the preview goes to none.
class PreviewHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* workspace READ workspaceObject WRITE setWorkspace NOTIFY workspaceChanged)
    Q_PROPERTY(Nembra::FilePreview* current READ current NOTIFY currentChanged)
    Q_PROPERTY(QObject* notice READ notice CONSTANT)
    Q_PROPERTY(QObject* saveLocation READ saveLocation CONSTANT)

public:
    using QObject::QObject;
    ~PreviewHost() override;

    QObject* workspaceObject() const;
    void setWorkspace(QObject* workspace);
    FilePreview* current() const { return m_current.get(); }
    QObject* notice() const { return m_notice.get(); }
    QObject* saveLocation() const { return m_saveLocation.get(); }

signals:
    void workspaceChanged();
    void currentChanged();

private:
    void follow();

    QPointer<Workspace> m_workspace;
    std::unique_ptr<FilePreview> m_current;
    // Outlives each preview, so that a download ending after its sheet is still announced.
    std::shared_ptr<DownloadNotice> m_notice = std::make_shared<DownloadNotice>();
    // Outlives each preview too: the save panel's answer reaches a download whose sheet has closed.
    std::shared_ptr<PromptedSaveLocation> m_saveLocation = std::make_shared<PromptedSaveLocation>();
};

} // namespace Nembra
