// ctest-label: unit
#include "core/storage/storage_keys.h"

#include <QMap>
#include <QTest>

namespace {

// There is one overload per value type used in the register, so a key of any other type fails to
// build here.
QString typeName(const PrefKey<bool>&) {
    return QStringLiteral("bool");
}
QString typeName(const PrefKey<qint64>&) {
    return QStringLiteral("int");
}
QString typeName(const PrefKey<double>&) {
    return QStringLiteral("double");
}
QString typeName(const PrefKey<QString>&) {
    return QStringLiteral("text");
}

// Only bool keys carry a fallback; the template catches every other type, since the plain overload
// is preferred for bool.
QString fallbackOf(const PrefKey<bool>& key) {
    return key.fallback ? "true" : "false";
}
template <typename T> QString fallbackOf(const PrefKey<T>&) {
    return QStringLiteral("none");
}

// name -> "type fallback cleared|kept"
QMap<QString, QString> registerRows() {
    QMap<QString, QString> rows;
    // std::apply spreads the PrefKeys::all tuple into a pack, and the fold writes one row per key.
    // Two keys with the same name would share one row and lower the size checked below.
    std::apply(
        [&rows](const auto&... key) {
            ((rows[key.key()] = typeName(key) + ' ' + fallbackOf(key) + ' ' +
                                (key.atSignOut == AtSignOut::clear ? "cleared" : "kept")),
             ...);
        },
        PrefKeys::all);
    return rows;
}

} // namespace

// Files on users' machines hold these names and types: a rename loses their settings.
class TestStorageKeys : public QObject {
    Q_OBJECT
private slots:
    void registerIsStable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("row");
        // Each row is the name, then type, fallback and whether sign-out clears it; for example
        // text_scale is a double with no fallback that survives sign-out.
        const char* rows[][2] = {
            {"guest_mode", "bool false cleared"},
            {"cache_user_v1", "text none cleared"},
            {"onboarding_choice_made", "bool false kept"},
            {"biometric_prompt_shown", "bool false kept"},
            {"biometric_enabled", "bool false cleared"},
            {"app_lock_enabled", "bool false kept"},
            {"pin_enabled", "bool false kept"},
            {"pin_length", "int none kept"},
            {"pin_salt_v2", "text none kept"},
            {"pin_hash_v2", "text none kept"},
            {"language", "text none kept"},
            {"accent_override", "text none kept"},
            {"text_scale", "double none kept"},
            {"reduce_motion", "bool false kept"},
            {"auto_connect", "bool false kept"},
            {"auto_connect_on_launch", "bool false kept"},
            {"auto_connect_untrusted_wifi", "bool false kept"},
            {"notify_connection", "bool true kept"},
            {"notify_subscription", "bool true kept"},
            {"last_location_id", "text none kept"},
            {"custom_servers", "text none kept"},
            {"cache_locations_v1", "text none cleared"},
            {"cache_subscription_v1", "text none cleared"},
            {"cache_devices_v1", "text none cleared"},
            {"cache_plans_v1", "text none cleared"},
            {"cache_usage_v1", "text none cleared"},
        };
        // The data tag is the key name, so a failure names the key.
        for (const auto& row : rows)
            QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }
    void registerIsStable() {
        QFETCH(QString, name);
        QFETCH(QString, row);
        // value() gives an empty string for an unknown name, so a renamed key fails here.
        QCOMPARE(registerRows().value(name), row);
    }
    // 26 matches the rows above; with the per-name check, any added key fails.
    void registerHasNoOtherKeys() { QCOMPARE(registerRows().size(), 26); }
};

QTEST_GUILESS_MAIN(TestStorageKeys)
#include "tst_storage_keys.moc"
