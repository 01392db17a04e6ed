#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What adding (or refreshing) own servers did: how many servers were taken and each
// link left out, with the reason. It names links by position, scheme and host only:
// the rest of a link is a credential.
struct ImportReport {
    enum class Source { link, subscription, shareCode };
    enum class SkipReason { unsupportedTransport, malformed, duplicate, refusedAddress };

    struct Skipped {
        int position = 0; // 1-based among the links of the body; 0 for the pasted text itself
        QString scheme;
        QString host;
        SkipReason reason = SkipReason::malformed;
        QString detail; // the parser's or the engine's fixed reason, or the refused address class
        bool operator==(const Skipped&) const = default;
    };

    Source source = Source::link;
    // The result code ("invalid", "blocked", "unreachable", "empty", "share_limit",
    // "share_invalid", "share_own", "share_inactive"); none on success.
    std::optional<QString> code;
    QString groupId; // the group added or changed; empty when none was
    int added = 0;
    QList<Skipped> skipped;
    // The list came over plain HTTP, so it may have been read or altered on the way.
    bool unencrypted = false;

    // "unsupported transport", "malformed", "duplicate", "refused address"
    static QString reasonText(SkipReason reason);
    // English lines for a terminal: the outcome, then one line per skipped link.
    QStringList describe() const;
    QJsonObject toJson() const;
};
