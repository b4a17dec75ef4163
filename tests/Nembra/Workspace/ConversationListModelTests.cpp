/*
 * Keeps a second copy of a room list model's rows that changes only through the row signals the
 * model emits, then compares that copy with a fresh read of the model. The copy starts from the
 * rows present when it connects, so it has to be made after the model and before the first edit.
 * Edits then go through the fixture's workspace, and the test checks the resulting order, the
 * number of signals, the filter by kind and the emptied list.
 */
#include "tests/Nembra/Workspace/RoomFixture.h"

#include "tests/Support/ModelChecks.h"

#include "Nembra/Workspace/ConversationListModel.h"

using namespace Nembra;

namespace {

// Every change the model announces, applied to a plain copy of its rows: the copy must end equal to
// the model, which proves the announcements describe the change exactly.
struct Mirror {
    // The connections name no receiver object and their lambdas hold this, so the mirror must stay
    // at one address and the model must not emit once the mirror is gone.
    explicit Mirror(ConversationListModel& model) : model(model)
    {
        rows = ids();
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
            // The signal comes after the rows exist, so their ids can already be read. Going
            // upwards keeps each index valid: for rows 2 to 3, the insert at 2 makes room for the
            // one at 3.
            for (int i = first; i <= last; ++i)
                rows.insert(i, id(i));
            ++inserted;
        });
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, [this](const QModelIndex&, int first, int last) {
            // Both ends are inclusive, so first 1 and last 1 remove one row.
            rows.remove(first, last - first + 1);
            ++removed;
        });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex&, int first, int, const QModelIndex&, int destination) {
                             // Qt counts the destination before the row is taken out, while
                             // QStringList::move counts it afterwards. Row 0 moved in front of row
                             // 3 arrives as destination 3 and becomes move(0, 2). The end of the
                             // range is ignored, so the copy follows moves of single rows.
                             rows.move(first, destination > first ? destination - 1 : destination);
                             ++moved;
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [this] { ++changed; });
        // A reset is only counted and does not reload the rows, so a model that resets leaves the
        // copy stale.
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++resets; });
    }
    QString id(int row) const { return model.data(model.index(row), ConversationListModel::IdRole).toString(); }
    QStringList ids() const
    {
        QStringList result;
        for (int i = 0; i < model.rowCount(); ++i)
            result.append(id(i));
        return result;
    }
    ConversationListModel& model;
    QStringList rows;
    int inserted = 0, removed = 0, moved = 0, changed = 0, resets = 0;
};

TEST(ConversationListModelTest, FollowsTheRoomListWithKeyedChanges)
{
    NBTest::RoomFixture f;
    f.profile(QStringLiteral("Me"), 1);
    f.teams({R"({"name": "t", "leaderDMRoomID": "!lead", "teamRoomID": "!group", "admin": {"matrixUserId": "@me:hs"}})"});
    // The name is the id without its first character, so "!lead" is called "lead".
    for (const char* room : {"!lead", "!group", "!a", "!b"})
        f.join(QString::fromLatin1(room), QString::fromLatin1(room + 1));
    ConversationListModel model(&f.w);
    const NBTest::CheckedModel checked(&model);
    Mirror mirror(model);
    EXPECT_EQ(mirror.ids(), (QStringList{"!lead", "!group", "!a", "!b"}));
    EXPECT_EQ(model.roleNames().value(ConversationListModel::SubtitleRole), QByteArray("subtitle"));
    EXPECT_EQ(model.data(model.index(0), ConversationListModel::GroupRole).toString(), QStringLiteral("团队助手"));
    EXPECT_TRUE(model.data(model.index(1), ConversationListModel::ListedRole).toBool());
    EXPECT_FALSE(model.data(model.index(2), ConversationListModel::ListedRole).toBool());

    f.activity({{"!b", 10}, {"!a", 5}});
    f.join(QStringLiteral("!c"), QStringLiteral("新房间"));
    f.editRoom(QStringLiteral("!a"), [](NBCore::ChatRoom& room) { room.name = QStringLiteral("改名"); });
    f.w.editMatrix([](NBCore::MatrixState& m) { m.rooms.remove(QStringLiteral("!group")); });
    // The higher activity value comes first, 10 before 5, and the rooms without activity follow.
    EXPECT_EQ(mirror.ids(), (QStringList{"!b", "!a", "!lead", "!c"}));
    EXPECT_EQ(mirror.rows, mirror.ids());
    EXPECT_EQ(model.data(model.index(1), ConversationListModel::TitleRole).toString(), QStringLiteral("改名"));
    EXPECT_GT(mirror.moved, 0);
    // Exactly one insert and one removal, for "!c" and "!group", mean the reordering was announced
    // as moves and not as rows taken out and put back.
    EXPECT_EQ(mirror.inserted, 1);
    EXPECT_EQ(mirror.removed, 1);
    EXPECT_GT(mirror.changed, 0);
    EXPECT_EQ(mirror.resets, 0);

    // The assistants section's rows and the others.
    model.setKind(ConversationListModel::Kind::Assistants);
    EXPECT_EQ(mirror.ids(), QStringList{"!lead"});
    model.setKind(ConversationListModel::Kind::Others);
    EXPECT_EQ(mirror.ids(), (QStringList{"!b", "!a", "!c"}));
    EXPECT_EQ(mirror.rows, mirror.ids());
    EXPECT_EQ(mirror.resets, 0);

    // Everything refused while access is checked.
    WorkspaceProbe::setCheckingRoomAccess(f.w, true);
    EXPECT_EQ(model.rowCount(), 0);
    // The copy empties only if the removals were announced.
    EXPECT_TRUE(mirror.rows.isEmpty());
    EXPECT_TRUE(checked.failures().isEmpty()) << checked.failures().join(u'\n').toStdString();
}

} // namespace
