// ctest-label: unit
#include "services/servers/address_check.h"

#include <QTest>

// Subscription URLs are outside input: every form of a local or private address must be
// refused, and public addresses (the documentation ranges included) let through.
class TestAddressCheck : public QObject {
    Q_OBJECT
private slots:
    void refusesWhatIsNotPublic_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reason"); // empty: allowed
        const char* rows[][2] = {
            {"127.0.0.1", "loopback"},
            {"127.0.0.2", "loopback"},
            {"0.0.0.0", "unspecified"},
            {"10.1.2.3", "private"},
            {"172.16.0.1", "private"},
            {"172.31.255.255", "private"},
            {"172.32.0.1", ""},
            {"172.15.255.255", ""},
            {"192.168.1.10", "private"},
            {"169.254.169.254", "link-local"},
            {"100.64.0.1", "shared (CGNAT)"},
            {"100.127.255.255", "shared (CGNAT)"},
            {"100.128.0.1", ""},
            {"224.0.0.251", "multicast"},
            {"255.255.255.255", "reserved"},
            {"198.51.100.10", ""},
            {"8.8.8.8", ""},
            {"::", "unspecified"},
            {"::1", "loopback"},
            {"::ffff:127.0.0.1", "loopback"},
            {"::ffff:10.0.0.1", "private"},
            {"::ffff:8.8.8.8", ""},
            {"64:ff9b::c0a8:0101", "private"},
            {"2002:7f00:0001::1", "loopback"},
            {"fd00::1", "unique local"},
            {"fc00::1", "unique local"},
            {"fe80::1", "link-local"},
            {"ff02::1", "multicast"},
            {"2001:db8::1", ""},
            {"2606:4700::1111", ""},
        };
        for (const auto& row : rows)
            QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }
    void refusesWhatIsNotPublic() {
        QFETCH(QString, address);
        QFETCH(QString, reason);
        const QHostAddress parsed(address);
        // Guards the table itself: a row that QHostAddress cannot parse fails here instead of
        // being judged.
        QVERIFY(!parsed.isNull());
        // An allowed address yields no reason, which is mapped to an empty string to match the
        // table's empty column.
        QCOMPARE(refusedAddressReason(parsed).value_or(QString()), reason);
    }

    // Every spelling a resolver accepts for an address is read as that address, so the
    // check sees through it; names stay names.
    void readsNumericHosts_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("address"); // empty: a name
        const char* rows[][2] = {
            {"127.0.0.1", "127.0.0.1"},
            {"127.1", "127.0.0.1"},
            {"2130706433", "127.0.0.1"},
            {"0x7f000001", "127.0.0.1"},
            {"0x7f.0.0.1", "127.0.0.1"},
            {"0177.0.0.1", "127.0.0.1"},
            {"10.0.258", "10.0.1.2"},
            {"127.0.0.1.", "127.0.0.1"},
            {"[::ffff:127.0.0.1]", "::ffff:127.0.0.1"},
            {"::1", "::1"},
            {"10.example.com", ""},
            {"example.com", ""},
            {"1.2.3.4.5", ""},
            {"256.1.1.1", ""},
            {"4294967296", ""},
            {"1.2.3.-4", ""},
            {"", ""},
        };
        for (const auto& row : rows)
            QTest::newRow(row[0][0] ? row[0] : "empty")
                << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }
    void readsNumericHosts() {
        QFETCH(QString, host);
        QFETCH(QString, address);
        const auto parsed = numericHostAddress(host);
        if (address.isEmpty()) {
            // On failure the message shows the address that was wrongly read.
            QVERIFY2(!parsed, qPrintable(parsed ? parsed->toString() : QString()));
        } else {
            QVERIFY(parsed);
            QCOMPARE(*parsed, QHostAddress(address));
        }
    }
};

QTEST_GUILESS_MAIN(TestAddressCheck)
#include "tst_address_check.moc"
