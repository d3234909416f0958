/*
 * Serves a byte array as a forward-only device, with position_ marking how much has been handed
 * out.
 */
#include "ZenquilMCPBridgeCore/OneShotRequestBody.h"

#include <algorithm>
#include <cstring>

namespace zenquil {

OneShotRequestBody::OneShotRequestBody(QByteArray bytes, QObject* parent)
    : QIODevice(parent)
    , bytes_(std::move(bytes))
{
    open(QIODevice::ReadOnly);
}

qint64 OneShotRequestBody::bytesAvailable() const
{
    return bytes_.size() - position_ + QIODevice::bytesAvailable();
}

qint64 OneShotRequestBody::readData(char* data, qint64 maxSize)
{
    const qint64 count = std::min<qint64>(maxSize, bytes_.size() - position_);
    // Ten bytes read four at a time give 4, 4, 2 and then -1 for the end; 0 answers a zero-length
    // read before that.
    if (count <= 0)
        return position_ >= bytes_.size() ? -1 : 0;
    std::memcpy(data, bytes_.constData() + position_, size_t(count));
    position_ += count;
    return count;
}

} // namespace zenquil
