#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace Nembra {

// A Markdown text shown line by line, without a block parser: one row per line feed, headings of the
// "#" form by the shared heading rule, "- " lines as bullets, empty lines as 7-point spacers. Each row's
// inline forms are written by the message text's own writer, so raw HTML stays text; nothing is
// fetched, so a file from the server cannot load anything.
class MarkdownDocument : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count CONSTANT)

public:
    struct Row {
        QString text;
        // 1 to 6 for a heading, 0 otherwise.
        int level = 0;
        bool spacer = false;
        // The row's point size: headings max(15, 22 - 2 × level), everything else 14.
        int pointSize() const;
        // The row's inline Markdown as the writer's rich text.
        QString rich() const;
        bool operator==(const Row&) const = default;
    };
    enum Role { TextRole = Qt::UserRole + 1, LevelRole, SpacerRole, PointSizeRole, RichRole };

    explicit MarkdownDocument(const QString& text, QObject* parent = nullptr);

    static QList<Row> rowsOf(const QString& text);
    const QList<Row>& rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
};

} // namespace Nembra
