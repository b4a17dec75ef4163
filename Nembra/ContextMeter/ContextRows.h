#pragma once

#include "Nembra/Dashboard/Portrait.h"
#include "Nembra/Workspace/KeyedListModel.h"

namespace Nembra {

// The panel's list: one row per covered agent, highest usage first.
class ContextRows : public KeyedListModel {
    Q_OBJECT

public:
    // The one control at the end of a row.
    enum class Action {
        None,
        RetryFailed,     // "请求失败，重试"
        Progress,        // a small indeterminate indicator
        QueuedReadOnly,  // "已排队"
        CancelQueue,     // "取消排队"
        Compacting,      // "优化中…"
        Wand,            // "优化" or "重试", asks for a confirmation
        Unsupported,     // "不支持优化"
        NoUsage,         // "暂无用量"
        ReadOnly,        // "只读"
        RetryUnavailable // "暂不可用，重试"
    };
    Q_ENUM(Action)

    // The status line under a name and its colour.
    enum class Tone { None, Danger, Secondary, Success };
    Q_ENUM(Tone)

    struct Row {
        QString key;
        QString name;
        // The agent's face; none until the room's pictures are known.
        QList<Portrait> pictures;
        // -1 when nothing is known.
        double fraction = -1;
        // -1 for no band, else the band's position from green.
        int band = -1;
        QString summary;
        QString status;
        Tone tone = Tone::None;
        Action action = Action::None;
        QString actionText;
        QString tooltip;
        QString accessibleName;

        static QList<int> changedRoles(const Row& old, const Row& next);
    };

    enum Role {
        AgentRole = Qt::UserRole + 1,
        NameRole,
        PicturesRole,
        FractionRole,
        BandRole,
        SummaryRole,
        StatusRole,
        ToneRole,
        ActionRole,
        ActionTextRole,
        TooltipRole,
        AccessibleNameRole,
    };

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows.rows; }

private:
    KeyedRows<Row> m_rows;
};

} // namespace Nembra
