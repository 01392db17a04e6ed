#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

// Test JSON that must be an object; a typo in a table row stops the test at once.
inline QJsonObject parseObject(const QByteArray& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject()) qFatal("bad test JSON: %s", text.constData());
    return doc.object();
}
