/*
 * Turns counts of wrong PINs into waits, and keeps the end of the current wait on the boot clock.
 * failedOnceMore adds one failure and stamps its wait's end from now. remaining measures what is
 * left against that end, and anchoredIn restamps an end from another boot into the present one.
 * The record round-trips through a three-field JSON object.
 */
#include "services/lock/pin_attempts.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using std::chrono::milliseconds;

milliseconds PinWaitPolicy::waitAfter(int failures) const {
    if (failures < freeAttempts) return milliseconds(0);
    milliseconds wait = firstWait;
    // Defaults: 4 failures wait 0, 5 wait 30 s, 6 wait 60 s and 7 wait 120 s. From 10 on, the
    // doubling passes 900 s and the ceiling applies.
    for (int extra = failures - freeAttempts; extra > 0 && wait < longestWait; --extra)
        wait *= 2;
    return std::min(wait, longestWait);
}

milliseconds PinAttempts::remaining(const BootInstant& now, const PinWaitPolicy& policy) const {
    const milliseconds full = policy.waitAfter(failures);
    if (full <= milliseconds(0)) return milliseconds(0);
    // In the same boot the result is the end minus now, clamped to between 0 and the full wait.
    // Example with a full wait of 60 s: an end 40 s ahead gives 40 s, one already past gives 0,
    // and one 10 min ahead gives 60 s.
    if (nextTry.bootId.isEmpty() || nextTry.bootId != now.bootId) return full;
    // Never longer than the rule allows, whatever the record says.
    return std::clamp(nextTry.sinceBoot - now.sinceBoot, milliseconds(0), full);
}

PinAttempts PinAttempts::anchoredIn(const BootInstant& now, const PinWaitPolicy& policy) const {
    PinAttempts anchored = *this;
    anchored.nextTry = {now.bootId, now.sinceBoot + remaining(now, policy)};
    return anchored;
}

PinAttempts PinAttempts::failedOnceMore(const BootInstant& now, const PinWaitPolicy& policy) const {
    PinAttempts next;
    next.failures = failures + 1;
    next.nextTry = {now.bootId, now.sinceBoot + policy.waitAfter(next.failures)};
    return next;
}

QString PinAttempts::toJson() const {
    const QJsonObject object{{QStringLiteral("failures"), failures},
                             {QStringLiteral("boot"), nextTry.bootId},
                             {QStringLiteral("next_try_ms"), qint64(nextTry.sinceBoot.count())}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<PinAttempts> PinAttempts::fromJson(const QString& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject object = document.object();
    const QJsonValue failures = object.value(QStringLiteral("failures"));
    const QJsonValue boot = object.value(QStringLiteral("boot"));
    const QJsonValue nextTry = object.value(QStringLiteral("next_try_ms"));
    // toInt(-1) gives -1 for a number that is not whole, so a count such as 2.5 is refused along
    // with negative ones.
    if (!document.isObject() || !failures.isDouble() || failures.toInt(-1) < 0 || !boot.isString() ||
        !nextTry.isDouble())
        return std::nullopt;
    PinAttempts attempts;
    attempts.failures = failures.toInt();
    attempts.nextTry = {boot.toString(), milliseconds(nextTry.toInteger())};
    return attempts;
}
