/*
 * Turns preference strings into JSON and back: readDocument parses the stored text, readObject and
 * readArray accept only their own top-level shape, and write stores compact text through
 * PrefsStore::set.
 */
#include "services/data/data_cache.h"

#include "core/storage/prefs_store.h"

namespace {

std::optional<QJsonDocument> readDocument(const PrefKey<QString>& key) {
    const std::optional<QString> text = PrefsStore::get(key);
    if (!text || text->isEmpty()) return std::nullopt;
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    // Text that fails to parse counts as absent rather than as an error, so callers see the same
    // result as for a missing key.
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return document;
}

} // namespace

std::optional<QJsonObject> DataCache::readObject(const PrefKey<QString>& key) {
    const std::optional<QJsonDocument> document = readDocument(key);
    if (!document || !document->isObject()) return std::nullopt;
    return document->object();
}

QJsonArray DataCache::readArray(const PrefKey<QString>& key) {
    const std::optional<QJsonDocument> document = readDocument(key);
    if (!document || !document->isArray()) return {};
    return document->array();
}

QCoro::Task<> DataCache::write(const PrefKey<QString>& key, const QJsonDocument& document) {
    return PrefsStore::set(key, QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
}
