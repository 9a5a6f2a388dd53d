#pragma once

#include "model/ChannelFile.h"
#include "model/FileTransferProgress.h"

#include <QAbstractTableModel>
#include <QList>

// The channel's files in display order, then the uploads the channel does not
// list yet. A new content whose rows are the same files and uploads in the
// same order changes only the rows that differ; anything else resets.
class ChannelFilesTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { name, size, uploader, columnCount_ };

    explicit ChannelFilesTableModel(QObject *parent = nullptr);

    void setContent(const QList<ChannelFile> &files, const QList<FileTransferProgress> &pendingUploads);
    const QList<ChannelFile> &files() const { return m_files; }
    const QList<FileTransferProgress> &pendingUploads() const { return m_uploads; }
    // The file of a row; none for an upload row or a row outside the list.
    const ChannelFile *fileAt(int row) const;
    int rowOfFile(qint32 fileID) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString cellText(int row, int column) const;

    QList<ChannelFile> m_files;
    QList<FileTransferProgress> m_uploads;
};
