// ctest-label: unit
#include "core/async/wait_for.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/theme/personalization_controller.h"

#include <QTemporaryDir>
#include <QTest>

// The appearance settings as stored: unknown values fall back without error.
class TestPersonalizationController : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<PreferencesFile> prefs;

private slots:
    void init() {
        // A file name from the time and data tag gives each row an empty store that no other row
        // has written to.
        prefs = PreferencesFile::open(dir.filePath(QString::number(QDateTime::currentMSecsSinceEpoch()) +
                                                   QTest::currentDataTag() + ".json"));
        PrefsStore::bind(prefs.get());
    }
    void cleanup() {
        PrefsStore::bind(nullptr);
        prefs.reset();
    }

    void build_data() {
        // An invalid QVariant in these columns means nothing is stored for that setting.
        QTest::addColumn<QVariant>("accent");
        QTest::addColumn<QVariant>("scale");
        QTest::addColumn<QVariant>("reduce");
        QTest::addColumn<int>("expectedAccent");
        QTest::addColumn<int>("expectedScale");
        QTest::addColumn<bool>("expectedReduce");
        const QVariant none;
        QTest::newRow("nothing stored") << none << none << none << int(AccentPreset::automatic)
                                        << int(TextScalePreset::standard) << false;
        QTest::newRow("all stored") << QVariant("violet") << QVariant(1.15) << QVariant(true)
                                    << int(AccentPreset::violet) << int(TextScalePreset::large) << true;
        // The name auto maps to the automatic preset, and 0.92 maps to the compact scale.
        QTest::newRow("auto by name")
            << QVariant("auto") << QVariant(0.92) << none << int(AccentPreset::automatic)
            << int(TextScalePreset::compact) << false;
        // Preset names are matched exactly, so Violet falls back to automatic; 1.2 matches no
        // scale preset, so the scale is standard.
        QTest::newRow("no such preset")
            << QVariant("Violet") << QVariant(1.2) << none << int(AccentPreset::automatic)
            << int(TextScalePreset::standard) << false;
    }
    void build() {
        QFETCH(QVariant, accent);
        QFETCH(QVariant, scale);
        QFETCH(QVariant, reduce);
        QFETCH(int, expectedAccent);
        QFETCH(int, expectedScale);
        QFETCH(bool, expectedReduce);
        if (accent.isValid()) hc::waitFor(PrefsStore::set(PrefKeys::accentOverride, accent.toString()));
        if (scale.isValid()) hc::waitFor(PrefsStore::set(PrefKeys::textScale, scale.toDouble()));
        if (reduce.isValid()) hc::waitFor(PrefsStore::set(PrefKeys::reduceMotion, reduce.toBool()));
        // build reads what the rows above stored through PrefsStore, which init bound to this
        // test's file.
        const PersonalizationState state = PersonalizationController::build();
        QCOMPARE(int(state.accent), expectedAccent);
        QCOMPARE(int(state.textScale), expectedScale);
        QCOMPARE(state.reduceMotion, expectedReduce);
    }
};

QTEST_MAIN(TestPersonalizationController)
#include "tst_personalization_controller.moc"
