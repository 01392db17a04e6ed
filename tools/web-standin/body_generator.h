#pragma once

#include "response_plan.h"

#include <QByteArray>

#include <memory>

namespace webstandin {

// Makes a body's content piece by piece, so multi-megabyte and endless bodies never sit in
// memory whole. Links bodies are share-link lines, with a final line of "x" characters
// (no scheme, so a reader skips it) to reach the exact size; a Base64 body encodes such
// lines without padding, and a size of 4n + 1 ends in a line feed, since no Base64 text
// has that length.
class BodyGenerator {
public:
    // size < 0: endless.
    BodyGenerator(ContentKind kind, qint64 size, QByteArray literal = {}, QByteArray linkTemplate = {});
    ~BodyGenerator();
    BodyGenerator(const BodyGenerator&) = delete;
    BodyGenerator& operator=(const BodyGenerator&) = delete;

    static QByteArray defaultLinkTemplate();

    qint64 size() const { return m_size; }
    qint64 produced() const { return m_produced; }
    bool atEnd() const { return m_size >= 0 && m_produced >= m_size; }

    // Up to max bytes; fewer only at the end.
    QByteArray next(qint64 max);

private:
    void refill(qint64 wanted);
    QByteArray linkLine();

    ContentKind m_kind;
    qint64 m_size;
    QByteArray m_literal;
    QByteArray m_linkTemplate;
    qint64 m_produced = 0;
    QByteArray m_pending;
    quint64 m_random = 0x9e3779b97f4a7c15ULL;
    qint64 m_literalOffset = 0;
    qint64 m_lineNumber = 0;
    std::unique_ptr<BodyGenerator> m_plainLines; // Base64Links: the text being encoded
    bool m_newlineDue = false;                   // Base64Links of size 4n + 1
};

} // namespace webstandin
