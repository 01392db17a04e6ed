// ctest-label: integration
// ctest-wrapper: keyring
#include "../../tools/core_standin_fixture.h"
#include "core/i18n/app_strings.h"
#include "instance_fixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTest>

using cli_test::Run;
using standin_test::CoreStandin;

namespace {

QString en(QStringView text) {
    return text.toString();
}

} // namespace

// register, verify, reset, account and devices through the real program against the
// Core stand-in. Each test gets a fresh instance (the address waiting for its code
// lives in the instance) and ends signed out; no password or code may show in any
// output or in the instance's log.
class TestAccountCommands : public QObject {
    Q_OBJECT

    CoreStandin standin;
    cli_test::InstanceFixture instance;
    // Everything the commands printed in the current test.
    QStringList outputs;
    // Passwords and codes of the current test.
    QStringList secrets;

    Run cli(const QStringList& arguments, const QByteArray& input = {}) {
        const Run run = instance.halcyrene(arguments, input);
        outputs << run.out << run.err;
        return run;
    }

    void setting(const QJsonObject& settings) {
        QCOMPARE(standin.adminCall("POST", "/settings", settings).status, 200);
    }

    QString password(const QString& email) {
        const QString password = "password-of-" + email;
        secrets << password;
        return password;
    }

    // A confirmed account (unless `extra` says otherwise) the stand-in knows; its snapshot.
    QJsonObject createAccount(const QString& email, const QJsonObject& extra = {}) {
        QJsonObject body{{"email", email}, {"password", password(email)}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        const standin_test::HttpResult created = standin.adminCall("POST", "/accounts", body);
        if (created.status != 201) qWarning() << created.body;
        return created.json();
    }

    bool signIn(const QString& email) {
        const Run run = cli({"login", email}, password(email).toUtf8() + "\n");
        if (run.exit != 0) qWarning() << run.err;
        return run.exit == 0;
    }

    QJsonObject snapshot(const QString& email) {
        return standin.adminCall("GET", "/accounts?email=" + email).json();
    }

    // The last code the stand-in mailed to that address.
    QString mailedCode(const QString& email) {
        const QString code =
            standin.adminCall("GET", "/verification-code?email=" + email).json().value("code").toString();
        if (!code.isEmpty()) secrets << code;
        return code;
    }

    QString exportedLog() {
        const QString path = instance.root.filePath("account-log.txt");
        if (cli({"logs", "export", path}).exit != 0) return {};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll());
    }

private slots:
    void initTestCase() {
        QVERIFY(standin.start());
        QProcessEnvironment core;
        core.insert("HALCYRENE_CORE_URLS", standin.primary.toString() + "," + standin.mirror.toString());
        core.insert("HALCYRENE_CORE_CA", standin.certPath());
        QVERIFY(instance.prepare(core));
    }

    void init() {
        outputs.clear();
        secrets.clear();
        QCOMPARE(standin.adminCall("POST", "/reset").status, 200);
        QVERIFY(instance.startHeadless());
        QCOMPARE(instance.phase(), QStringLiteral("unauthenticated"));
    }

    void cleanup() {
        instance.showOutputOnFailure();
        const QString log = exportedLog();
        QVERIFY(!log.isEmpty());
        const QString printed = outputs.join('\n');
        for (const QString& secret : std::as_const(secrets)) {
            QVERIFY2(!log.contains(secret), qPrintable("the log holds " + secret));
            QVERIFY2(!printed.contains(secret), qPrintable("an output holds " + secret));
        }
        // Signed out, so the next test's instance does not start from stored tokens.
        cli({"logout"});
        QCOMPARE(cli({"quit"}).exit, 0);
        QVERIFY(instance.headless.waitForFinished(10000));
    }

    void cleanupTestCase() { instance.stopAll(); }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("error");
        QTest::newRow("register without a password")
            << QStringList{"register", "new@example.org"} << QByteArray() << "No password given";
        QTest::newRow("register with the password as an argument")
            << QStringList{"register", "new@example.org", "secret-word"} << QByteArray("secret-word\n")
            << "Unexpected argument: secret-word";
        QTest::newRow("verify without a code")
            << QStringList{"verify"} << QByteArray() << "Missing argument: CODE";
        QTest::newRow("verify with a code and --resend")
            << QStringList{"verify", "123456", "--resend"} << QByteArray() << "Unexpected argument: 123456";
        QTest::newRow("five digits") << QStringList{"verify", "12345"} << QByteArray()
                                     << "The code is the 6 digits from the email";
        QTest::newRow("a letter") << QStringList{"verify", "12a456"} << QByteArray()
                                  << "The code is the 6 digits from the email";
        QTest::newRow("seven digits")
            << QStringList{"verify", "1234567"} << QByteArray() << "The code is the 6 digits from the email";
        QTest::newRow("devices remove without an id")
            << QStringList{"devices", "remove"} << QByteArray() << "Missing argument: ID";
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QString, error);
        const Run run = cli(arguments, input);
        QCOMPARE(run.exit, 2);
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
    }

    void refusedWhileSignedOut_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        const QString signInFirst = "Sign in first: halcyrene login EMAIL";
        const QString noPending = "No address is waiting for a code. Start with: halcyrene register EMAIL";
        QTest::newRow("account") << QStringList{"account"} << signInFirst;
        QTest::newRow("devices") << QStringList{"devices"} << signInFirst;
        QTest::newRow("devices remove") << QStringList{"devices", "remove", "dev_1001"} << signInFirst;
        QTest::newRow("verify CODE") << QStringList{"verify", "123456"} << noPending;
        QTest::newRow("verify --resend") << QStringList{"verify", "--resend"} << noPending;
    }
    void refusedWhileSignedOut() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const Run run = cli(arguments);
        QCOMPARE(run.exit, 1);
        QCOMPARE(run.err.trimmed(), error);
    }

    void registerSignsInOrWaitsForTheCode_data() {
        QTest::addColumn<bool>("verificationRequired");
        QTest::newRow("signed in at once") << false;
        QTest::newRow("code mailed, then confirmed") << true;
    }
    void registerSignsInOrWaitsForTheCode() {
        QFETCH(bool, verificationRequired);
        setting({{"require_email_verification", verificationRequired}});
        const QString email = "new@example.org";
        const Run registered = cli({"register", " " + email + " "}, password(email).toUtf8() + "\n");
        const QString signedIn = "Signed in as " + email;
        if (!verificationRequired) {
            QCOMPARE(registered.exit, 0);
            QCOMPARE(registered.out.trimmed(), signedIn);
            QCOMPARE(instance.phase(), QStringLiteral("authenticated"));
            return;
        }
        QCOMPARE(registered.exit, 1);
        QCOMPARE(registered.err.trimmed(),
                 "We sent a 6-digit code to " + email + ". Confirm it with: halcyrene verify CODE");
        QCOMPARE(instance.phase(), QStringLiteral("unauthenticated"));
        QCOMPARE(snapshot(email).value("email_verified").toBool(true), false);

        const QString code = mailedCode(email);
        QCOMPARE(code.size(), 6);
        const Run verified = cli({"verify", code, "--json"});
        QCOMPARE(verified.exit, 0);
        QCOMPARE(verified.at("data.session.phase").toString(), QStringLiteral("authenticated"));
        QCOMPARE(verified.at("data.session.email").toString(), email);
        QCOMPARE(snapshot(email).value("email_verified").toBool(), true);
        // Nothing waits for a code any more.
        QCOMPARE(cli({"verify", "--resend"}).exit, 1);
    }

    void registerRefused_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        QTest::newRow("short password") << "short@example.org"
                                        << "too-short" << en(AppStrings::en.errorWeakPassword);
        QTest::newRow("address taken") << "demo@halcyrene.test"
                                       << "long-enough-password" << en(AppStrings::en.errorEmailTaken);
    }
    void registerRefused() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, error);
        secrets << password;
        const Run run = cli({"register", email}, password.toUtf8() + "\n");
        QCOMPARE(run.exit, 1);
        QCOMPARE(run.err.trimmed(), error);
        QCOMPARE(instance.phase(), QStringLiteral("unauthenticated"));
    }

    void codeNotSentThenResent() {
        const int cooldownMs = 1500;
        setting({{"email_delivery_fails", true}, {"resend_cooldown_ms", cooldownMs}});
        const QString email = "unsent@example.org";
        const Run registered = cli({"register", email, "--json"}, password(email).toUtf8() + "\n");
        QCOMPARE(registered.exit, 1);
        QCOMPARE(registered.at("data.code_sent").toBool(true), false);
        QCOMPARE(registered.at("data.pending_email").toString(), email);
        QCOMPARE(registered.at("error").toString(),
                 "Couldn't send the code to " + email +
                     ". Ask for a new one later with: halcyrene verify --resend");

        // Still failing: the service's reason, and the address keeps waiting.
        const Run failing = cli({"verify", "--resend"});
        QCOMPARE(failing.exit, 1);
        QCOMPARE(failing.err.trimmed(), en(AppStrings::en.errorEmailSendFailed));

        setting({{"email_delivery_fails", false}});
        const Run resent = cli({"verify", "--resend"});
        QCOMPARE(resent.exit, 0);
        QCOMPARE(resent.out.trimmed(),
                 "We sent a 6-digit code to " + email + ". Confirm it with: halcyrene verify CODE");
        const QString first = mailedCode(email);

        const Run tooSoon = cli({"verify", "--resend", "--json"});
        QCOMPARE(tooSoon.exit, 1);
        QCOMPARE(tooSoon.at("error").toString(), en(AppStrings::en.errorResendTooSoon));
        QCOMPARE(mailedCode(email), first);

        // Accepted again once the cooldown has passed.
        QElapsedTimer waited;
        waited.start();
        Run again = cli({"verify", "--resend"});
        while (again.exit != 0 && waited.elapsed() < 5 * cooldownMs) {
            QCOMPARE(again.err.trimmed(), en(AppStrings::en.errorResendTooSoon));
            QTest::qWait(100);
            again = cli({"verify", "--resend"});
        }
        QCOMPARE(again.exit, 0);
        const Run verified = cli({"verify", mailedCode(email)});
        QCOMPARE(verified.exit, 0);
        QCOMPARE(verified.out.trimmed(), "Signed in as " + email);
    }

    void wrongCodeKeepsTheAddressWaiting() {
        const QString email = "typo@example.org";
        QCOMPARE(cli({"register", email}, password(email).toUtf8() + "\n").exit, 1);
        const QString code = mailedCode(email);
        const QString wrong = code == "000000" ? "111111" : "000000";
        const Run refused = cli({"verify", wrong});
        QCOMPARE(refused.exit, 1);
        QCOMPARE(refused.err.trimmed(), en(AppStrings::en.errorWrongCode));
        QCOMPARE(instance.phase(), QStringLiteral("unauthenticated"));

        // The code as the e-mail may show it, in two groups.
        const Run verified = cli({"verify", code.left(3) + " " + code.mid(3)});
        QCOMPARE(verified.exit, 0);
        QCOMPARE(verified.out.trimmed(), "Signed in as " + email);
    }

    void reset_data() {
        QTest::addColumn<bool>("deliveryFails");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("text");
        QTest::newRow("mailed") << false << 0 << en(AppStrings::en.checkEmailToContinue);
        QTest::newRow("mail failing") << true << 1 << en(AppStrings::en.errorEmailSendFailed);
    }
    void reset() {
        QFETCH(bool, deliveryFails);
        QFETCH(int, exit);
        QFETCH(QString, text);
        setting({{"email_delivery_fails", deliveryFails}});
        const Run run = cli({"reset", standin.demoEmail});
        QCOMPARE(run.exit, exit);
        QCOMPARE((exit == 0 ? run.out : run.err).trimmed(), text);
        if (exit == 0) {
            const Run json = cli({"reset", standin.demoEmail, "--json"});
            QCOMPARE(json.exit, 0);
            QCOMPARE(json.at("data.email").toString(), standin.demoEmail);
        }
        QCOMPARE(snapshot(standin.demoEmail).value("password_reset_requests").toInt(), exit == 0 ? 2 : 0);
    }

    void devicesListAndRemove() {
        const QString email = "several@example.org";
        const QJsonObject created = createAccount(
            email, {{"subscription", QJsonObject{{"plan_id", "plan_plus_month"}}},
                    {"devices", QJsonArray{QJsonObject{{"name", "Desk"}, {"platform", "linux"}},
                                           QJsonObject{{"name", "Phone"}, {"platform", "android"}}}}});
        const QJsonArray seeded = created.value("devices").toArray();
        QCOMPARE(seeded.size(), 2);
        const QString desk = seeded[0]["id"].toString();
        const QString phone = seeded[1]["id"].toString();
        QVERIFY(signIn(email));
        // This installation registers itself after the sign-in.
        QTRY_COMPARE_WITH_TIMEOUT(snapshot(email).value("devices").toArray().size(), 3, 15000);
        const QString own = snapshot(email).value("devices")[2]["id"].toString();

        const Run listed = cli({"devices", "--json"});
        QCOMPARE(listed.exit, 0);
        const QJsonArray devices = listed.at("data.devices").toArray();
        QCOMPARE(devices.size(), 3);
        QStringList ids;
        for (const QJsonValue& device : devices) {
            ids << device["id"].toString();
            QCOMPARE(device["current"].toBool(), device["id"].toString() == own);
        }
        QCOMPARE(ids, (QStringList{desk, phone, own}));
        QCOMPARE(devices[1]["name"].toString(), QStringLiteral("Phone"));
        QCOMPARE(devices[1]["platform"].toString(), QStringLiteral("android"));
        QVERIFY(!devices[1]["created_at"].toString().isEmpty());

        const QStringList lines = cli({"devices"}).out.trimmed().split('\n');
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].startsWith("ID") && lines[0].contains("Platform"), qPrintable(lines[0]));
        QVERIFY2(lines[2].startsWith(phone) && lines[2].contains("android") &&
                     !lines[2].contains("This device"),
                 qPrintable(lines[2]));
        QVERIFY2(lines[3].startsWith(own) && lines[3].endsWith("This device"), qPrintable(lines[3]));

        const Run ownRefused = cli({"devices", "remove", own});
        QCOMPARE(ownRefused.exit, 1);
        QCOMPARE(ownRefused.err.trimmed(), QStringLiteral("This device can't be removed here"));
        const Run unknown = cli({"devices", "remove", "dev_none"});
        QCOMPARE(unknown.exit, 1);
        QCOMPARE(unknown.err.trimmed(), QStringLiteral("No device has the id dev_none"));
        QCOMPARE(snapshot(email).value("active_devices").toInt(), 3);

        const Run removed = cli({"devices", "remove", phone});
        QCOMPARE(removed.exit, 0);
        QCOMPARE(removed.out.trimmed(), QStringLiteral("Removed Phone"));
        QVERIFY(!snapshot(email).value("devices")[1]["revoked_at"].toString().isEmpty());
        const QJsonArray after = cli({"devices", "--json"}).at("data.devices").toArray();
        QCOMPARE(after.size(), 2);
        QCOMPARE(after[0]["id"].toString(), desk);
        QCOMPARE(after[1]["id"].toString(), own);
        // Gone from the list, so a second removal is refused before reaching the service.
        QCOMPARE(cli({"devices", "remove", phone}).err.trimmed(), "No device has the id " + phone);
    }

    void devicesRemoveRefusedByTheService() {
        const QString email = "refused@example.org";
        const QJsonObject created =
            createAccount(email, {{"devices", QJsonArray{QJsonObject{{"name", "Desk"}}}}});
        const QString desk = created.value("devices")[0]["id"].toString();
        QVERIFY(signIn(email));
        const QJsonObject fault{
            {"status", 503}, {"path", "/me/devices/" + desk}, {"method", "DELETE"}, {"count", -1}};
        QCOMPARE(standin.adminCall("POST", "/ports/both/faults", fault).status, 200);
        const Run refused = cli({"devices", "remove", desk});
        QCOMPARE(refused.exit, 1);
        QCOMPARE(refused.err.trimmed(), en(AppStrings::en.errorServiceUnavailable));
        QCOMPARE(standin.adminCall("DELETE", "/ports/both/faults").status, 200);
        QVERIFY(snapshot(email).value("devices")[0]["revoked_at"].isNull());
        QVERIFY(exportedLog().contains("Device revoke failed: "));
        QCOMPARE(cli({"devices", "--json"}).at("data.devices").toArray().first()["id"].toString(), desk);
    }

    void account_data() {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QString>("confirmedLine");
        QTest::addColumn<QString>("subscriptionLine");
        QTest::addColumn<QJsonValue>("verified");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QJsonValue>("plan");
        QTest::newRow("confirmed, running")
            << QJsonObject{{"subscription",
                            QJsonObject{{"plan_id", "plan_plus_month"}, {"period_end_in_days", 23}}}}
            << "Email confirmed"
            << "Subscription: HALCYRENE Plus, active until " << QJsonValue(true) << true << "active"
            << QJsonValue("HALCYRENE Plus");
        QTest::newRow("unconfirmed, none")
            << QJsonObject{{"email_verified", false}, {"sign_in_needs_verification", false}}
            << "Email not confirmed"
            << "Subscription: none" << QJsonValue(false) << false << "none" << QJsonValue(QJsonValue::Null);
        QTest::newRow("canceled") << QJsonObject{{"subscription", QJsonObject{{"plan_id", "plan_basic_month"},
                                                                              {"status", "canceled"}}}}
                                  << "Email confirmed"
                                  << "Subscription: HALCYRENE Basic, not active" << QJsonValue(true) << false
                                  << "canceled" << QJsonValue("HALCYRENE Basic");
    }
    void account() {
        QFETCH(QJsonObject, extra);
        QFETCH(QString, confirmedLine);
        QFETCH(QString, subscriptionLine);
        QFETCH(QJsonValue, verified);
        QFETCH(bool, active);
        QFETCH(QString, status);
        QFETCH(QJsonValue, plan);
        const QString email = "account@example.org";
        createAccount(email, extra);
        QVERIFY(signIn(email));

        const Run json = cli({"account", "--json"});
        QCOMPARE(json.exit, 0);
        QCOMPARE(json.at("data.account.email").toString(), email);
        QCOMPARE(json.at("data.account.email_verified"), verified);
        QCOMPARE(json.at("data.subscription.active").toBool(), active);
        QCOMPARE(json.at("data.subscription.status").toString(), status);
        QCOMPARE(json.at("data.subscription.plan"), plan);
        const QDateTime endsAt =
            QDateTime::fromString(json.at("data.subscription.ends_at").toString(), Qt::ISODate);
        QCOMPARE(endsAt.isValid(), status != "none");

        const Run text = cli({"account"});
        QCOMPARE(text.exit, 0);
        QString expected = subscriptionLine;
        if (active) expected += endsAt.toUTC().toString("yyyy-MM-dd");
        QCOMPARE(text.out.trimmed(), "Account: " + email + "\n" + confirmedLine + "\n" + expected);
    }
};

QTEST_GUILESS_MAIN(TestAccountCommands)
#include "tst_account_commands.moc"
