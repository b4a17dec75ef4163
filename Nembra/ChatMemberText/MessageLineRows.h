#pragma once

#include <QAbstractListModel>
#include <QVariantList>

namespace Nembra {

// The rows of a text as a model hands them to `MessageLineRows` through QML: opaque to the script engine,
// which would turn a list of maps into script objects and back again, every row on each change of the
// text. Converts to the list itself.
struct MessageLineList {
    QVariantList rows;

    bool operator==(const MessageLineList&) const = default;
};

// The rows of a text laid out line by line (`ChatMemberText::lineRows()`), as a model that tells its view
// which rows changed: a growing answer changes its last row and adds rows after it, so the view keeps the
// delegates of every row before and lays out again only those.
class MessageLineRows : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QVariantList lines READ lines WRITE setLines NOTIFY linesChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY linesChanged)

public:
    enum Role { KindRole = Qt::UserRole + 1, MarkerRole, TextRole, SizeRole };

    using QAbstractListModel::QAbstractListModel;

    const QVariantList& lines() const { return m_lines; }
    // Rows equal at the same place are kept; of the rest, those in the place of an old one change it, the
    // others are inserted or removed at the end of that span.
    void setLines(const QVariantList& lines);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void linesChanged();

private:
    QVariantList m_lines;
};

} // namespace Nembra

Q_DECLARE_METATYPE(Nembra::MessageLineList)
