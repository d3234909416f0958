#pragma once

#include <QByteArray>
#include <QIODevice>

namespace zenquil {

// A request body that can be read once. Qt quietly sends a request again when its
// connection closes before any answer; a tool call sent twice could change the workspace
// twice, so with this body (and DoNotBufferUploadDataAttribute) the second sending fails
// instead, with ContentReSendError.
class OneShotRequestBody final : public QIODevice {
public:
    explicit OneShotRequestBody(QByteArray bytes, QObject* parent = nullptr);

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override;
    qint64 size() const override { return bytes_.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 position_ = 0;
};

} // namespace zenquil
