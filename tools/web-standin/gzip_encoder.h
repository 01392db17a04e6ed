#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace webstandin {

// Streaming gzip (RFC 1952). Every piece is sync-flushed, so a client can decode all it
// has been sent even while the body is paced or stalled.
class GzipEncoder {
public:
    GzipEncoder();
    ~GzipEncoder();
    GzipEncoder(const GzipEncoder&) = delete;
    GzipEncoder& operator=(const GzipEncoder&) = delete;

    QByteArray encode(QByteArrayView data);
    QByteArray finish();

private:
    QByteArray run(QByteArrayView data, int flush);

    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace webstandin
