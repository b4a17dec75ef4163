#pragma once

#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Feed/Execution.h"
#include "Nembra/Timeline/BubblePresenter.h"
#include "Nembra/Workspace/KeyedListModel.h"

#include <memory>

namespace Nembra {

// What the feed says about one bubble's message beyond the message itself.
struct BubbleFacts {
    bool stopped = false;
    std::optional<RunPhase> phase;
    qsizetype steps = -1;
    std::optional<QString> elapsed;
    // The message the quote shows, as the feed held it.
    std::optional<NBCore::ChatMessage> quoted;

    bool operator==(const BubbleFacts& other) const
    {
        const bool sameQuote = quoted.has_value() == other.quoted.has_value() &&
                               (!quoted || quoted->isSharedWith(*other.quoted) || *quoted == *other.quoted);
        return stopped == other.stopped && phase == other.phase && steps == other.steps &&
               elapsed == other.elapsed && sameQuote;
    }
};

// What one row of the room view shows: a message bubble, or a run that has no message of its own yet.
struct TimelineRowData {
    enum class Kind { Bubble, Run };
    Kind kind = Kind::Bubble;

    // A bubble's inputs, kept so that an unchanged bubble is recognised without presenting it again.
    ChatBubble bubble;
    // The bubbles shown above and below it when it was grouped.
    QString above;
    QString below;
    BubblePlace place;
    BubbleFacts facts;
    BubbleTerms terms;

    // A run row: the agent's name for a group run, the run's identity and its stop control.
    QString runName;
    QString runID;

    // The process of the row is expanded.
    bool expanded = false;
    // The assistant-wait spinner shows under the bubble; its inset.
    bool waiting = false;
    int waitInset = 0;

    // What the row shows; its inputs are compared only to decide whether to present it again.
    bool sameShown(const TimelineRowData& other) const
    {
        return kind == other.kind && terms == other.terms && place == other.place && runName == other.runName &&
               runID == other.runID && expanded == other.expanded && waiting == other.waiting &&
               waitInset == other.waitInset;
    }
};

struct TimelineRow {
    // A bubble's id, or "run:" and the run's agent.
    QString key;
    std::shared_ptr<const TimelineRowData> data;

    // The roles whose values differ; none for a row that shows the same.
    static QList<int> changedRoles(const TimelineRow& old, const TimelineRow& next);
};

} // namespace Nembra

// A row is a key and a pointer: moving rows in the list is a plain memory move.
Q_DECLARE_TYPEINFO(Nembra::TimelineRow, Q_RELOCATABLE_TYPE);

namespace Nembra {

// A change of the rows in the form of `KeyedRows::splice`: the first `head` and last `tail` rows stay,
// the rows between become `middle`, and of the ends only `replaced` (by position before) change.
struct TimelineRowChange {
    qsizetype head = 0;
    qsizetype tail = 0;
    QList<TimelineRow> middle;
    QList<std::pair<qsizetype, TimelineRow>> replaced;
};

// The bubble rows and run rows of one room view, in list order. Updated by the shared keyed diff, so a
// new message is one insertion, an older page one insertion at the top and a streaming change one
// `dataChanged` naming the roles that differ.
class TimelineRows : public KeyedListModel {
    Q_OBJECT

public:
    enum class Kind { Bubble, Run };
    Q_ENUM(Kind)
    enum class Lead { Spacer, None, Placeholder, Avatar };
    Q_ENUM(Lead)

    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        OwnRole,
        SoleAssistantRole,
        LeadRole,
        SenderNameRole,
        SenderPicturesRole,
        SenderLineRole,
        SenderNameShownRole,
        TimeRole,
        TimeTooltipRole,
        RunStateRole,
        RunStateWarningRole,
        ReminderRole,
        MentionRole,
        QuoteRole,
        QuoteEventRole,
        ImageRole,
        FileRole,
        TaskTitleRole,
        ProcessRole,
        StepsRole,
        StoppingRole,
        StoppableRole,
        ExpandedRole,
        TextShownRole,
        TextRole,
        ReadLineRole,
        ReadTimeRole,
        ElapsedRole,
        TopPaddingRole,
        HighlightedRole,
        WaitingRole,
        WaitInsetRole,
        RunNameRole,
        RichTextRole,
        TextBreaksRole,
        TextLinesRole,
        AddresseesRole,
        // What a screen reader reads for the row: the sender, the text or attachment, and the send time.
        SpokenRole,
    };

    explicit TimelineRows(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<TimelineRow>& rows() const { return m_rows.rows; }
    // The row of that key, or -1.
    Q_INVOKABLE int indexOf(const QString& key) const;
    // The same, searched outwards from row `near`: a delegate reused while scrolling finds its row a few
    // dozen rows from the one found before, where a search from the top passes thousands.
    int indexNear(const QString& key, int near) const;
    void update(TimelineRowChange change);

    static QVariant value(const TimelineRowData& row, const QString& key, int role);

private:
    KeyedRows<TimelineRow> m_rows;
};

} // namespace Nembra
