/*
 * Holds two lists behind one flat table: rows 0 to files.size() - 1 are files, and the rows after
 * them are pending uploads. setContent is the way in, and it decides between a full reset and
 * per-row change signals by comparing ids position by position. Reads from a view pass through
 * data to cellText, which picks the list from the row number. Sorting is left to the caller, so
 * both lists are shown in the order they arrive.
 */
#include "ui/windows/ChannelFilesTableModel.h"

#include "ui/windows/AccessibleRowText.h"

ChannelFilesTableModel::ChannelFilesTableModel(QObject *parent) : QAbstractTableModel(parent) { }

void ChannelFilesTableModel::setContent(const QList<ChannelFile> &files, const QList<FileTransferProgress> &uploads)
{
    // Only ids and their order count here. A file with the same id but another size keeps its row
    // and is reported as changed further down.
    const auto sameFiles = [&] {
        if (files.size() != m_files.size())
            return false;
        for (qsizetype i = 0; i < files.size(); ++i)
            if (files.at(i).id != m_files.at(i).id)
                return false;
        return true;
    };
    const auto sameUploads = [&] {
        if (uploads.size() != m_uploads.size())
            return false;
        for (qsizetype i = 0; i < uploads.size(); ++i)
            if (uploads.at(i).transferID != m_uploads.at(i).transferID)
                return false;
        return true;
    };
    if (!sameFiles() || !sameUploads()) {
        beginResetModel();
        m_files = files;
        m_uploads = uploads;
        endResetModel();
        return;
    }
    // Progress can come ten times a second: only the rows that changed.
    QList<int> changed;
    // Both size checks have passed by now, so one index is valid in the old and the new list
    // alike.
    for (qsizetype i = 0; i < files.size(); ++i)
        if (!(files.at(i) == m_files.at(i)))
            changed.append(int(i));
    // Upload rows start after the files: with 3 files, a change in upload 1 is reported as row 4.
    for (qsizetype i = 0; i < uploads.size(); ++i)
        if (!(uploads.at(i) == m_uploads.at(i)))
            changed.append(int(files.size() + i));
    // The lists are replaced before the signals go out, because a view may read data() again while
    // it handles dataChanged.
    m_files = files;
    m_uploads = uploads;
    for (int row : std::as_const(changed))
        emit dataChanged(index(row, 0), index(row, columnCount_ - 1));
}

const ChannelFile *ChannelFilesTableModel::fileAt(int row) const
{
    return row >= 0 && row < m_files.size() ? &m_files.at(row) : nullptr;
}

int ChannelFilesTableModel::rowOfFile(qint32 fileID) const
{
    for (qsizetype row = 0; row < m_files.size(); ++row)
        if (m_files.at(row).id == fileID)
            return int(row);
    return -1;
}

int ChannelFilesTableModel::rowCount(const QModelIndex &parent) const
{
    // A table has no children, so a valid parent gets 0 rows.
    return parent.isValid() ? 0 : int(m_files.size() + m_uploads.size());
}

int ChannelFilesTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QString ChannelFilesTableModel::cellText(int row, int column) const
{
    if (const ChannelFile *file = fileAt(row)) {
        switch (column) {
        case name:
            return file->name;
        case size:
            return file->formattedSize();
        case uploader:
            return file->uploader;
        default:
            return QString();
        }
    }
    // With 3 files, row 4 gives upload 1. A negative row gives a negative number, which the range
    // check below turns into empty text.
    const qsizetype upload = row - m_files.size();
    if (column == name && upload >= 0 && upload < m_uploads.size())
        return m_uploads.at(upload).fileName;
    return QString();
}

QVariant ChannelFilesTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    if (role == Qt::DisplayRole)
        return cellText(index.row(), index.column());
    // The name cell speaks for the whole row, joining each header with its value. An upload row
    // has text only in its name column, so it gets a phrase of its own instead.
    if (role == Qt::AccessibleTextRole && index.column() == name) {
        if (!fileAt(index.row()))
            return qtTrId("files.row.pendingUpload").arg(cellText(index.row(), name));
        QList<std::pair<QString, QString>> columns;
        for (int column = 0; column < columnCount_; ++column)
            columns.append({headerData(column, Qt::Horizontal).toString(), cellText(index.row(), column)});
        return AccessibleRowText::join(columns);
    }
    return QVariant();
}

QVariant ChannelFilesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case name:
        return qtTrId("files.column.name");
    case size:
        return qtTrId("files.column.size");
    case uploader:
        return qtTrId("files.column.uploader");
    default:
        return QVariant();
    }
}
