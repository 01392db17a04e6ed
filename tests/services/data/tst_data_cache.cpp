// ctest-label: unit
#include "core/async/wait_for.h"
#include "core/models/device_item.h"
#include "core/models/location_item.h"
#include "core/models/subscription_info.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "services/data/data_cache.h"

#include <QTemporaryDir>
#include <QTest>

// Saved answers that do not read back count as absent, whatever is wrong with them.
class TestDataCache : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The preferences file that PrefsStore is bound to for the current test; init replaces it, so
    // each test function starts from a fresh file in the temporary directory.
    std::unique_ptr<PreferencesFile> prefs;

    // Blocks until the asynchronous store has finished writing, so a read straight after sees the
    // raw text just saved.
    void save(const PrefKey<QString>& key, const QString& text) { hc::waitFor(PrefsStore::set(key, text)); }

private slots:
    void init() {
        // Unbinding first means the store no longer refers to the old PreferencesFile when the
        // assignment below destroys it; removing the file makes the new one open empty.
        PrefsStore::bind(nullptr);
        QFile::remove(dir.filePath("preferences.json"));
        prefs = PreferencesFile::open(dir.filePath("preferences.json"));
        PrefsStore::bind(prefs.get());
    }
    // Leaves the store unbound before the test object, and with it prefs, is destroyed.
    void cleanupTestCase() { PrefsStore::bind(nullptr); }

    // Only a JSON object that the reader fully accepts counts as readable: a member of the wrong
    // type, such as a number for manage_url, makes the whole record absent rather than leaving
    // that member unset.
    void savedRecord_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("not JSON") << "{\"status\":" << false;
        QTest::newRow("a list, not an object") << "[{\"status\":\"active\"}]" << false;
        QTest::newRow("a JSON text") << "\"active\"" << false;
        QTest::newRow("the reader refuses a member") << "{\"status\":\"active\",\"manage_url\":5}" << false;
        QTest::newRow("a record") << "{\"status\":\"active\",\"plan_name\":\"Plus\"}" << true;
    }
    void savedRecord() {
        QFETCH(QString, text);
        save(PrefKeys::cacheSubscription, text);
        const auto saved = DataCache::readOne(PrefKeys::cacheSubscription, &SubscriptionInfo::fromJson);
        QTEST(saved.has_value(), "readable");
        // The single readable row names the plan "Plus", so any value that comes back must carry
        // it.
        if (saved) QCOMPARE(saved->planName, QStringLiteral("Plus"));
    }

    void savedList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("not JSON") << "[{\"id\":" << QStringList();
        QTest::newRow("an object, not a list") << "{\"id\":\"n1\"}" << QStringList();
        // A number, a string and null are dropped, and the two objects still read back in their
        // order, n1 then n2.
        QTest::newRow("entries that are not objects are skipped")
            << "[1, {\"id\":\"n1\",\"node_code\":\"a\"}, \"x\", null, {\"id\":\"n2\",\"node_code\":\"b\"}]"
            << QStringList{"n1", "n2"};
        // By contrast, an object entry that the reader rejects (test_targets given as a number)
        // discards the whole list, not only that entry.
        QTest::newRow("one unreadable entry empties the list")
            << "[{\"id\":\"n1\",\"node_code\":\"a\"}, "
               "{\"id\":\"n2\",\"connection_test\":{\"test_targets\":5}}]"
            << QStringList();
    }
    void savedList() {
        QFETCH(QString, text);
        save(PrefKeys::cacheLocations, text);
        QStringList ids;
        for (const LocationItem& location :
             DataCache::readList(PrefKeys::cacheLocations, &LocationItem::fromJson))
            ids << location.id;
        QTEST(ids, "ids");
    }

    // What a value saves reads back as the same records.
    void writtenListReadsBack() {
        DeviceItem device;
        device.id = QStringLiteral("d1");
        device.name = QStringLiteral("Laptop");
        device.createdAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
        // The two equal devices check that duplicates are kept; the UTC time must survive the
        // round trip for the lists to compare equal.
        hc::waitFor(DataCache::writeList(PrefKeys::cacheDevices, QList<DeviceItem>{device, device}));
        QCOMPARE(DataCache::readList(PrefKeys::cacheDevices, &DeviceItem::fromJson),
                 (QList<DeviceItem>{device, device}));
        // The list saved under this key does not read as a single record, just as a JSON array
        // fails in savedRecord.
        QVERIFY(!DataCache::readOne(PrefKeys::cacheDevices, &DeviceItem::fromJson));
    }
};

QTEST_GUILESS_MAIN(TestDataCache)
#include "tst_data_cache.moc"
