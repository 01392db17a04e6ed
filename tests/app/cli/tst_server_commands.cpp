// ctest-label: integration
// ctest-wrapper: keyring
#include "../../tools/core_standin_fixture.h"
#include "instance_fixture.h"

#include <QJsonArray>

using cli_test::field;
using cli_test::Run;
using standin_test::CoreStandin;

namespace {

// A fixed id put into the link below; the output checks require it never to appear.
const QString kUuid = QStringLiteral("5f1d2c3b-7a8e-4f60-9b1c-2d3e4f5a6b7c");
// A vless link to vpn.example.net, the protocol and host that servers later lists.
const QString kLink = "vless://" + kUuid +
                      "@vpn.example.net:443?encryption=none&security=tls&sni=vpn.example.net&type=tcp"
                      "#%F0%9F%87%A9%F0%9F%87%AA%20Germany%2C%20Frankfurt";

} // namespace

// The own-server commands (add, servers, refresh, remove) through the real program,
// signed in to the Core API stand-in, which redeems the share codes.
class TestServerCommands : public QObject {
    Q_OBJECT

    CoreStandin core;
    cli_test::InstanceFixture instance;

    Run halcyrene(const QStringList& arguments) { return instance.halcyrene(arguments); }

    QString shareUrl(const QString& state) {
        return core.adminCall("POST", "/share-codes", {{"state", state}})
            .json()
            .value("share_url")
            .toString();
    }

    // Runs servers --json anew on each call, so it always reflects the current groups.
    QJsonArray groups() { return halcyrene({"servers", "--json"}).at("data.groups").toArray(); }

    // The id of the first group of the given kind, or an empty string if there is none.
    QString groupId(const QString& kind) {
        for (const QJsonValue& group : groups()) {
            if (group.toObject().value("kind").toString() == kind)
                return group.toObject().value("id").toString();
        }
        return {};
    }

private slots:
    void initTestCase() {
        QVERIFY(core.start());
        QProcessEnvironment hosts;
        hosts.insert("HALCYRENE_CORE_URLS", core.primary.toString() + "," + core.mirror.toString());
        hosts.insert("HALCYRENE_CORE_CA", core.certPath());
        QVERIFY(instance.prepare(hosts));
        QVERIFY(instance.startHeadless());
        QCOMPARE(instance.halcyrene({"login", core.demoEmail}, core.demoPassword.toUtf8() + "\n").exit, 0);
    }

    void cleanupTestCase() { instance.stopAll(); }

    void cleanup() { instance.showOutputOnFailure(); }

    void serversIsEmptyAtFirst() {
        const Run run = halcyrene({"servers"});
        QCOMPARE(run.exit, 0);
        QCOMPARE(run.out.trimmed(), QStringLiteral("No own servers yet"));
    }

    void addReportsWhatItTook_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("firstLine");
        // Rows run in order against one instance: the second row adds 0 because the first already
        // took the link.
        QTest::newRow("a link") << kLink << 0 << QString() << "Added 1 server from the link.";
        QTest::newRow("the same link again") << kLink << 0 << QString() << "Added 0 servers from the link.";
        QTest::newRow("not a link") << "hello there" << 1 << "invalid"
                                    << "Not added (invalid): not a supported link or address, or too large.";
        QTest::newRow("a subscription on a private address")
            << "https://127.0.0.1:9/sub" << 1 << "blocked"
            << "Not added (blocked): the address is local or private.";
        QTest::newRow("a share code") << shareUrl("valid") << 0 << QString() << "Added ";
        QTest::newRow("a share code no one owns")
            << shareUrl("invalid") << 1 << "share_invalid"
            << "Not added (share_invalid): the share code is not valid.";
    }
    void addReportsWhatItTook() {
        QFETCH(QString, text);
        QFETCH(int, exit);
        QFETCH(QString, code);
        QFETCH(QString, firstLine);
        const Run run = halcyrene({"add", text});
        QCOMPARE(run.exit, exit);
        // Success text goes to standard output and refusals to standard error.
        QVERIFY2((exit == 0 ? run.out : run.err).startsWith(firstLine), qPrintable(run.out + run.err));
        // Runs the same add again with --json; a success row must report a null code, a refused
        // row its own code.
        const Run json = halcyrene({"add", text, "--json"});
        QCOMPARE(json.at("data.report.code"),
                 code.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(code));
    }

    // Links carry UUIDs and passwords, subscription URLs tokens: none of it is shown.
    void serversShowsGroupsWithoutCredentials() {
        const Run json = halcyrene({"servers", "--json"});
        QCOMPARE(json.exit, 0);
        const QJsonArray list = json.at("data.groups").toArray();
        // Two groups after the adds above: the link and the shared group from the valid share
        // code.
        QCOMPARE(list.size(), 2);
        const QJsonObject link = list[0].toObject();
        QCOMPARE(link.value("kind").toString(), QStringLiteral("link"));
        QCOMPARE(link.value("name").toString(), QStringLiteral("Germany · Frankfurt"));
        QCOMPARE(link.value("server_count").toInt(), 1);
        // The server entry must hold exactly id, name, protocol and host, and nothing else; the id
        // is generated, so it is copied from the output itself.
        QCOMPARE(field(link, "servers").toArray()[0].toObject(),
                 (QJsonObject{{"id", field(link, "servers").toArray()[0].toObject().value("id")},
                              {"name", "Germany · Frankfurt"},
                              {"protocol", "vless"},
                              {"host", "vpn.example.net"}}));
        const QJsonObject shared = list[1].toObject();
        QCOMPARE(shared.value("kind").toString(), QStringLiteral("shared"));
        QVERIFY(shared.value("server_count").toInt() > 0);

        const Run human = halcyrene({"servers"});
        QCOMPARE(human.exit, 0);
        const QStringList lines = human.out.trimmed().split('\n');
        QCOMPARE(lines[0], "Germany · Frankfurt · link · servers: 1 · id " + link.value("id").toString());
        QCOMPARE(lines[1], QStringLiteral("    Germany · Frankfurt  vless  vpn.example.net"));
        // Neither form of output may show the link's id or any scheme separator.
        for (const Run& run : {json, human}) {
            QVERIFY(!run.out.contains(kUuid));
            QVERIFY2(!run.out.contains("://"), qPrintable(run.out));
        }
    }

    void unknownGroupIsAnError_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("remove") << "remove";
        QTest::newRow("refresh") << "refresh";
    }
    void unknownGroupIsAnError() {
        QFETCH(QString, command);
        const Run run = halcyrene({command, "no-such-group"});
        QCOMPARE(run.exit, 1);
        QCOMPARE(run.err.trimmed(), QStringLiteral("No server group has the id no-such-group"));
        // A failed remove or refresh leaves both groups in place.
        QCOMPARE(groups().size(), 2);
    }

    void refreshesAndRemovesGroups() {
        const QString link = groupId("link");
        const Run single = halcyrene({"refresh", link});
        QCOMPARE(single.exit, 0);
        QCOMPARE(single.out.trimmed(),
                 QStringLiteral("Germany · Frankfurt is a single link: there is nothing to refresh"));

        // Every group that can be fetched again: here the shared one.
        const Run all = halcyrene({"refresh", "--json"});
        QCOMPARE(all.exit, 0);
        const QJsonArray reports = all.at("data.reports").toArray();
        // Only the shared group is refreshed; the single-link group is skipped.
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].toObject().value("group_id").toString(), groupId("shared"));

        const Run removed = halcyrene({"remove", link});
        QCOMPARE(removed.exit, 0);
        QCOMPARE(removed.out.trimmed(), QStringLiteral("Removed Germany · Frankfurt"));
        QCOMPARE(groups().size(), 1);
        // The id is gone, so a second remove fails.
        QCOMPARE(halcyrene({"remove", link}).exit, 1);
    }
};

QTEST_GUILESS_MAIN(TestServerCommands)
#include "tst_server_commands.moc"
