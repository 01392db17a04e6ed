#include "core/models/connection_test.h"

#include "core/models/record_json.h"

#include <QJsonArray>

ConnectionTest ConnectionTest::fromJson(const QJsonObject& json) {
    ConnectionTest test;
    test.host = RecordJson::text(json.value(u"host"));
    test.port = RecordJson::asInt(json.value(u"port")).value_or(0);
    test.nodeId = RecordJson::optionalText(json, u"node_id");
    test.nodeCode = RecordJson::optionalText(json, u"node_code");
    test.protocol = RecordJson::optionalText(json, u"protocol");
    test.transport = RecordJson::optionalText(json, u"transport");
    test.security = RecordJson::optionalText(json, u"security");
    test.sni = RecordJson::optionalText(json, u"sni");
    test.timeoutMs = RecordJson::asInt(json.value(u"timeout_ms"));
    test.testTargets = RecordJson::checkedListOfTexts(json, u"test_targets");
    return test;
}

QJsonObject ConnectionTest::toJson() const {
    return QJsonObject{
        {QStringLiteral("host"), host},
        {QStringLiteral("port"), port},
        {QStringLiteral("node_id"), RecordJson::write(nodeId)},
        {QStringLiteral("node_code"), RecordJson::write(nodeCode)},
        {QStringLiteral("protocol"), RecordJson::write(protocol)},
        {QStringLiteral("transport"), RecordJson::write(transport)},
        {QStringLiteral("security"), RecordJson::write(security)},
        {QStringLiteral("sni"), RecordJson::write(sni)},
        {QStringLiteral("timeout_ms"), RecordJson::write(timeoutMs)},
        {QStringLiteral("test_targets"), QJsonArray::fromStringList(testTargets)},
    };
}
