/*
 * Wraps one zlib deflate stream that writes gzip: encode compresses a piece and sync-flushes it,
 * finish writes the end of the stream once, and any call after finish returns nothing.
 */
#include "gzip_encoder.h"

#include <zlib.h>

namespace webstandin {

struct GzipEncoder::State {
    z_stream stream{};
    bool finished = false;
};

GzipEncoder::GzipEncoder()
    : m_state(std::make_unique<State>()) {
    // 15 + 16: a gzip wrapper instead of zlib's own.
    deflateInit2(&m_state->stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
}

GzipEncoder::~GzipEncoder() {
    deflateEnd(&m_state->stream);
}

QByteArray GzipEncoder::run(QByteArrayView data, int flush) {
    QByteArray out;
    z_stream& stream = m_state->stream;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    char buffer[32 * 1024];
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        const int result = deflate(&stream, flush);
        if (result == Z_STREAM_ERROR) break;
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    } while (stream.avail_out == 0);
    return out;
}

QByteArray GzipEncoder::encode(QByteArrayView data) {
    if (m_state->finished) return {};
    return run(data, Z_SYNC_FLUSH);
}

QByteArray GzipEncoder::finish() {
    if (m_state->finished) return {};
    m_state->finished = true;
    return run({}, Z_FINISH);
}

} // namespace webstandin
