#include "Nembra/Library/PreviewHost.h"

#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

PreviewHost::~PreviewHost()
{
    // A question still open as the window goes is answered as cancelled, so that its download ends and
    // frees what it holds rather than waiting for the rest of the process.
    m_current.reset();
    m_saveLocation->cancel();
    m_saveLocation->replace(false);
}

QObject* PreviewHost::workspaceObject() const
{
    return m_workspace;
}

void PreviewHost::setWorkspace(QObject* workspace)
{
    auto* next = qobject_cast<Workspace*>(workspace);
    if (next == m_workspace)
        return;
    if (m_workspace)
        disconnect(m_workspace, nullptr, this, nullptr);
    m_workspace = next;
    if (next)
        connect(next, &Workspace::previewChanged, this, &PreviewHost::follow);
    follow();
    emit workspaceChanged();
}

void PreviewHost::follow()
{
    const std::optional<WorkFile> file = m_workspace ? m_workspace->preview() : std::nullopt;
    if (file && m_current && m_current->file().id() == file->id())
        return;
    if (!file && !m_current)
        return;
    // The old preview goes only after the view has let go of it.
    std::unique_ptr<FilePreview> old = std::move(m_current);
    if (old)
        old->leaveSheet();
    if (file) {
        m_current = std::make_unique<FilePreview>(m_workspace, *file);
        m_current->setNotice(m_notice);
        m_current->setSaveLocation(m_saveLocation);
    }
    emit currentChanged();
    if (old)
        old.release()->deleteLater();
    if (m_current)
        m_current->start();
}

} // namespace Nembra
