#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace Nembra {

// The entries of one folder for the file panel: its folders first, then the files that match
// `nameFilters` (all when empty), each in the locale's order of names, hidden ones left out, with the
// modification date and size written as the rest of the interface writes them.
class FolderListing : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)
    // The folder above, or an empty address at the root.
    Q_PROPERTY(QUrl parentFolder READ parentFolder NOTIFY folderChanged)
    // The folder as the user reads it: "~" for the home folder.
    Q_PROPERTY(QString shownFolder READ shownFolder NOTIFY folderChanged)
    Q_PROPERTY(int count READ count NOTIFY listed)
    // Why the folder could not be read, in Chinese; empty when it was.
    Q_PROPERTY(QString failure READ failure NOTIFY listed)

public:
    enum Role { NameRole = Qt::UserRole + 1, FileRole, IsFolderRole, SizeRole, ModifiedRole };

    explicit FolderListing(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QUrl& folder() const { return m_folder; }
    void setFolder(const QUrl& folder);
    const QStringList& nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList& filters);
    QUrl parentFolder() const;
    QString shownFolder() const;
    int count() const { return int(m_entries.size()); }
    const QString& failure() const { return m_failure; }

    // Reads the folder again.
    Q_INVOKABLE void refresh();

signals:
    void folderChanged();
    void nameFiltersChanged();
    void listed();

private:
    struct Entry {
        QString name;
        QString path;
        bool folder = false;
        QString size;
        QString modified;
    };
    QUrl m_folder;
    QStringList m_nameFilters;
    std::vector<Entry> m_entries;
    QString m_failure;
};

} // namespace Nembra
