/*
 * Copies the state of a file transfer into the fields of a message and back, under the same keys
 * both ways; a missing key reads as 0, empty or false.
 */
#include "protocol/FileTransferRecord.h"

namespace protocol {

void FileTransferRecord::writeTo(Message &out) const
{
    out.setInteger("transferId", transferId);
    out.setInteger("status", status);
    out.setInteger("channelId", channelId);
    out.setInteger("fileId", fileId);
    out.setString("fileName", fileName);
    out.setInteger("fileSize", fileSize);
    out.setInteger("transferred", transferred);
    // Travels as the integer 1 or 0, since a message value has no boolean type.
    out.setBoolean("inbound", inbound);
}

Message FileTransferRecord::toMessage(const char *lineName) const
{
    Message m{QByteArray(lineName)};
    writeTo(m);
    return m;
}

FileTransferRecord FileTransferRecord::readFrom(const Message &in)
{
    FileTransferRecord r;
    r.transferId = qint32(in.integer("transferId"));
    r.status = qint32(in.integer("status"));
    r.channelId = qint32(in.integer("channelId"));
    r.fileId = qint32(in.integer("fileId"));
    r.fileName = in.string("fileName");
    r.fileSize = qint64(in.integer("fileSize"));
    r.transferred = qint64(in.integer("transferred"));
    // Any integer but 0 reads as true; a missing key gives false, an upload.
    r.inbound = in.boolean("inbound");
    return r;
}

} // namespace protocol
