/*
 * Generates response bodies lazily. next asks refill to grow a pending buffer toward the bytes
 * still owed, hands out a prefix, and keeps any surplus for the next call; produced counts only
 * bytes handed out. Each content kind fills the buffer its own way. Base64Links owns a nested
 * Links generator and encodes what it yields, so the outer size fixes how many plain bytes the
 * inner one makes.
 */
#include "body_generator.h"

#include <cstring>

namespace webstandin {

namespace {
// Caps each fill step, so a large request is built in slices of 64 KiB.
constexpr qint64 kPiece = qint64(64) * 1024;

// Decoded bytes that unpadded Base64 of `encoded` characters carries (4n + 1 excluded).
qint64 decodedLength(qint64 encoded) {
    // For example, 10 characters are two full quartets (6 bytes) plus a remainder of 2 (1 byte),
    // giving 7 bytes.
    const qint64 rest = encoded % 4;
    return encoded / 4 * 3 + (rest == 2 ? 1 : rest == 3 ? 2 : 0);
}
} // namespace

BodyGenerator::BodyGenerator(ContentKind kind, qint64 size, QByteArray literal, QByteArray linkTemplate)
    : m_kind(kind)
    , m_size(size)
    , m_literal(std::move(literal))
    , m_linkTemplate(linkTemplate.isEmpty() ? defaultLinkTemplate() : std::move(linkTemplate)) {
    // An empty literal would leave refill's Literal step nothing to copy and a remainder by zero
    // size, so it becomes zeros instead.
    if (m_kind == ContentKind::Literal && m_literal.isEmpty()) m_kind = ContentKind::Zeros;
    if (m_kind == ContentKind::Base64Links) {
        qint64 encoded = m_size;
        // Size 13 gives 12 Base64 characters, so 9 plain bytes, then one line feed. A negative
        // size makes the inner generator endless too.
        if (m_size >= 0 && m_size % 4 == 1) {
            encoded = m_size - 1;
            m_newlineDue = true;
        }
        m_plainLines = std::make_unique<BodyGenerator>(
            ContentKind::Links, encoded < 0 ? -1 : decodedLength(encoded), QByteArray(), m_linkTemplate);
    }
}

BodyGenerator::~BodyGenerator() = default;

QByteArray BodyGenerator::defaultLinkTemplate() {
    return "vless://6d2c3b0e-0a4f-4a55-9b1e-8c6f2e7d1a01@198.51.100.10:443?encryption=none&security=tls"
           "&sni=speed.test&type=tcp#Server%20{n}";
}

QByteArray BodyGenerator::linkLine() {
    // Lines are numbered from 1, and every {n} in the template takes that number.
    ++m_lineNumber;
    QByteArray line = m_linkTemplate;
    line.replace("{n}", QByteArray::number(m_lineNumber));
    line.append('\n');
    return line;
}

void BodyGenerator::refill(qint64 wanted) {
    // target never exceeds what the size still allows, but a Links line or a Base64 chunk can
    // overshoot it; next trims to max and keeps the rest pending.
    const qint64 left = m_size < 0 ? std::numeric_limits<qint64>::max() : m_size - m_produced;
    const qint64 target = std::min(wanted, left);
    while (m_pending.size() < target) {
        const qint64 room = std::min(target - m_pending.size(), kPiece);
        switch (m_kind) {
        case ContentKind::Zeros:
            m_pending.append(QByteArray(room, '\0'));
            break;
        case ContentKind::Random: {
            // xorshift64*: cheap, and incompressible enough to keep gzip honest.
            const qsizetype start = m_pending.size();
            m_pending.resize(start + room);
            char* out = m_pending.data() + start;
            for (qint64 i = 0; i < room; i += 8) {
                m_random ^= m_random >> 12;
                m_random ^= m_random << 25;
                m_random ^= m_random >> 27;
                const quint64 word = m_random * 0x2545f4914f6cdd1dULL;
                // Each eight-byte word is copied whole except the last, which copies only the room
                // left: room 20 takes 8, 8 and then 4 bytes.
                std::memcpy(out + i, &word, size_t(std::min<qint64>(8, room - i)));
            }
            break;
        }
        case ContentKind::Literal: {
            // Copies up to the literal's end and then wraps. For "abc" and room 5, this pass
            // copies three bytes and the next pass copies two more.
            const qint64 take = std::min(room, m_literal.size() - m_literalOffset);
            m_pending.append(m_literal.constData() + m_literalOffset, take);
            m_literalOffset = (m_literalOffset + take) % m_literal.size();
            break;
        }
        case ContentKind::Links: {
            // The total counts what was already handed out plus what is pending.
            const qint64 remaining = m_size < 0 ? -1 : m_size - m_produced - m_pending.size();
            QByteArray line = linkLine();
            // With 5 bytes left and a longer line, the filler is "xxxx\n"; with exactly 1 byte
            // left, it is a lone line feed.
            if (remaining >= 0 && line.size() > remaining) {
                // Filler: never a link, and it ends the body exactly at the size.
                line = remaining >= 2 ? QByteArray(remaining - 1, 'x') + '\n' : QByteArray(remaining, '\n');
            }
            m_pending.append(line);
            break;
        }
        case ContentKind::Base64Links: {
            if (!m_plainLines->atEnd()) {
                // Whole three-byte groups until the end, so no padding appears inside.
                const qint64 groups = std::max<qint64>(1, room / 4);
                const QByteArray plain = m_plainLines->next(groups * 3);
                m_pending.append(plain.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
            } else if (m_newlineDue) {
                m_pending.append('\n');
                m_newlineDue = false;
            } else {
                return; // cannot happen while the sizes agree
            }
            break;
        }
        }
    }
}

QByteArray BodyGenerator::next(qint64 max) {
    // Nothing is generated for a non-positive max or once the size has been reached.
    if (max <= 0 || atEnd()) return {};
    refill(max);
    QByteArray piece = m_pending.left(max);
    m_pending.remove(0, piece.size());
    m_produced += piece.size();
    return piece;
}

} // namespace webstandin
