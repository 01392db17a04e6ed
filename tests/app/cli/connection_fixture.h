#pragma once

// The real program connecting through the Core API and engine stand-ins: the
// instance's environment, and what the connection tests ask of the three. The
// program's engine serves its Clash API on the product's fixed port, so tests that
// connect through it hold the lock "default_clash_port" (see cmake/HalcyreneTesting.cmake).

#include "../../tools/core_standin_fixture.h"
#include "../../tools/engine_standin_control.h"
#include "instance_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace cli_test {

struct ConnectionFixture {
    standin_test::CoreStandin core;
    EngineStandinControl engine;
    InstanceFixture cli;

    // The stand-ins up, the instance started and signed in to the demo account.
    bool start() {
        if (!core.start()) return false;
        QProcessEnvironment extra;
        extra.insert("HALCYRENE_CORE_URLS", core.primary.toString() + "," + core.mirror.toString());
        extra.insert("HALCYRENE_CORE_CA", core.certPath());
        extra.insert("HALCYRENE_ENGINE", QStringLiteral(HC_BIN_DIR) + "/engine-standin");
        // Auto mode measures through each tunnel: nothing answers here, so every
        // candidate counts as slow, and no test traffic leaves the machine.
        extra.insert("HALCYRENE_SPEEDTEST_URL", "https://127.0.0.1:9");
        return cli.prepare(extra) && cli.startHeadless() && signIn();
    }
    bool signIn() {
        return halcyrene({"login", core.demoEmail}, core.demoPassword.toUtf8() + "\n").exit == 0;
    }

    // A connect may rank, poll and measure before it answers.
    Run halcyrene(const QStringList& arguments, const QByteArray& input = {}) {
        return cli.halcyrene(arguments, input, {}, 60000);
    }
    QJsonObject connection() {
        const Run run = halcyrene({"status", "--json"});
        return run.exit == 0 ? field(run.json(), "data.connection").toObject() : QJsonObject{};
    }
    QString state() { return connection().value("state").toString(); }

    QJsonObject grants() { return QJsonDocument::fromJson(core.adminCall("GET", "/grants").body).object(); }
    QJsonArray activeGrants() { return grants().value("active").toArray(); }
    int launches() const { return engine.state().value("launches").toArray().size(); }
};

} // namespace cli_test
