// The room view's bottom bar: the composer of the room or its thread, or the reason there is none.
#include "Nembra/Timeline/RoomTimeline.h"

#include "Nembra/Timeline/ComposerModel.h"
#include "Nembra/Workspace/Workspace.h"

#include <QTimer>

namespace Nembra {

QString RoomTimeline::bottomText() const
{
    if (m_bottomBar == u"archived")
        return QStringLiteral("已归档 · 恢复后可继续协作");
    if (m_bottomBar == u"readOnly")
        return QStringLiteral("只读会话 · 当前账号没有发送权限");
    return {};
}

void RoomTimeline::setSquadSent(bool sent)
{
    if (sent == m_squadSent)
        return;
    const bool notice = deploymentNotice();
    m_squadSent = sent;
    emit squadSentChanged();
    if (notice != deploymentNotice())
        emit deploymentNoticeChanged();
}

void RoomTimeline::focusDraft()
{
    QTimer::singleShot(0, this, [this] {
        if (m_composer && m_workspace && m_workspace->selected() == m_row.id)
            m_composer->focusForAppending();
    });
}

void RoomTimeline::updateComposer()
{
    if (!m_composer || m_composer->thread() != m_thread) {
        ComposerModel* old = m_composer;
        m_composer = new ComposerModel(m_workspace, m_row.id, m_row.assistant, this);
        connect(m_composer, &ComposerModel::draftFocusWanted, this, &RoomTimeline::focusDraft);
        emit composerChanged();
        // The view lets go of the old one first.
        if (old)
            old->deleteLater();
    }
    QList<Execution> active;
    active.reserve(m_runs.size());
    for (const auto& [run, anchor] : std::as_const(m_runs))
        active.append(run);
    m_composer->setActive(active);
}

} // namespace Nembra
