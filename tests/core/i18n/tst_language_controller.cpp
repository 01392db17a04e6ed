#include "../../support/fake_platform.h"
#include "app/service_registry.h"
#include "core/async/wait_for.h"
#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "core/logging/app_logger.h"
#include "core/storage/preferences_file.h"
#include "core/storage/preferences_write_error.h"
#include "core/storage/prefs_store.h"
#include "core/storage/storage_keys.h"
#include "platform/platform.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

const QString kLanguageKey = PrefKeys::language.key();

} // namespace

// The initial language (stored, then system, then Russian), switching, storing,
// and the Qt locale that follows.
class TestLanguageController : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<PreferencesFile> file;
    std::unique_ptr<Platform> realPlatform;

    QString path() const { return dir.path() + QStringLiteral("/preferences.json"); }
    void reopen() {
        PrefsStore::bind(nullptr);
        file.reset();
        file = PreferencesFile::open(path());
        PrefsStore::bind(file.get());
    }
    void setSystemLanguage(const QString& code) {
        Platform::setInstance(std::make_unique<FakePlatform>(FakePlatform::withLanguage(code)));
    }

private slots:
    void initTestCase() { realPlatform = Platform::setInstance(std::make_unique<FakePlatform>()); }
    void cleanupTestCase() { Platform::setInstance(std::move(realPlatform)); }
    void init() {
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
        QFile::remove(path());
        reopen();
    }
    void cleanup() {
        PrefsStore::bind(nullptr);
        file.reset();
    }

    void rules_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("system");
        QTest::addColumn<AppLanguage>("expected");

        const std::optional<QString> none;
        QTest::newRow("stored en") << std::optional<QString>("en") << "de-DE" << AppLanguage::en;
        QTest::newRow("stored tr beats the system")
            << std::optional<QString>("tr") << "fr-FR" << AppLanguage::tr;
        QTest::newRow("stored EN is no code") << std::optional<QString>("EN") << "en-US" << AppLanguage::ru;
        QTest::newRow("stored en_US is no code")
            << std::optional<QString>("en_US") << "en-US" << AppLanguage::ru;
        QTest::newRow("stored empty") << std::optional<QString>("") << "de-DE" << AppLanguage::ru;
        QTest::newRow("stored unsupported") << std::optional<QString>("it") << "de-DE" << AppLanguage::ru;
        QTest::newRow("system de-DE") << none << "de-DE" << AppLanguage::de;
        QTest::newRow("system en_US") << none << "en_US" << AppLanguage::en;
        QTest::newRow("system pt-BR") << none << "pt-BR" << AppLanguage::pt;
        QTest::newRow("system POSIX form") << none << "fr_FR.UTF-8" << AppLanguage::fr;
        QTest::newRow("system bare tr") << none << "tr" << AppLanguage::tr;
        QTest::newRow("system upper case") << none << "ES-es" << AppLanguage::es;
        QTest::newRow("system italian") << none << "it-IT" << AppLanguage::ru;
        QTest::newRow("system chinese") << none << "zh-Hans-CN" << AppLanguage::ru;
        QTest::newRow("system hebrew") << none << "he-IL" << AppLanguage::ru;
        QTest::newRow("system old hebrew code") << none << "iw" << AppLanguage::ru;
        QTest::newRow("system C locale") << none << "C" << AppLanguage::ru;
        QTest::newRow("system empty") << none << "" << AppLanguage::ru;
    }
    void rules() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, system);
        QFETCH(AppLanguage, expected);

        if (stored) {
            QCoro::waitFor(PrefsStore::setString(kLanguageKey, *stored));
            reopen();
        }
        setSystemLanguage(system);

        QCOMPARE(LanguageController::build(), expected);
        LanguageController controller(LanguageController::build());
        QCOMPARE(controller.language(), expected);
        QCOMPARE(&controller.strings(), &AppStrings::of(expected));
        QCOMPARE(QLocale().language(), QLocale(AppLanguages::code(expected)).language());
        // Reading never writes: a system language is followed, not remembered.
        QCOMPARE(PrefsStore::getString(kLanguageKey), stored);
    }

    void setLanguageSwitchesAtOnceThenStores_data() {
        QTest::addColumn<AppLanguage>("picked");
        for (const AppLanguage language : AppLanguages::all)
            QTest::newRow(qPrintable(AppLanguages::code(language))) << language;
    }
    void setLanguageSwitchesAtOnceThenStores() {
        QFETCH(AppLanguage, picked);
        setSystemLanguage(QStringLiteral("de-DE"));
        LanguageController controller(LanguageController::build());
        QSignalSpy changed(&controller, &LanguageController::languageChanged);

        auto task = controller.setLanguage(picked);
        // Observers see the new language before the write completes.
        QCOMPARE(controller.language(), picked);
        QCOMPARE(controller.code(), AppLanguages::code(picked));
        QCOMPARE(changed.count(), picked == AppLanguage::de ? 0 : 1);
        QCOMPARE(QLocale().language(), QLocale(AppLanguages::code(picked)).language());
        QCoro::waitFor(std::move(task));

        // Picking the system's own language still stores it.
        reopen();
        QCOMPARE(PrefsStore::getString(kLanguageKey), AppLanguages::code(picked));
        setSystemLanguage(QStringLiteral("it-IT"));
        QCOMPARE(LanguageController::build(), picked);
    }

    void storeFailureReachesTheCallerAfterTheSwitch() {
        LanguageController controller(LanguageController::build());
        PrefsStore::bind(nullptr);
        // QCoro::waitFor can't carry an exception out, so catch it inside a coroutine.
        bool threw = false;
        auto pick = [](LanguageController& target, bool& failed) -> QCoro::Task<> {
            try {
                co_await target.setLanguage(AppLanguage::fr);
            } catch (const std::logic_error&) {
                failed = true;
            }
        };
        QCoro::waitFor(pick(controller, threw));
        QVERIFY(threw);
        QCOMPARE(controller.language(), AppLanguage::fr);

        // The picker's entry point has no caller to report to: it logs instead.
        controller.choose(AppLanguage::es);
        QCOMPARE(controller.language(), AppLanguage::es);
        QVERIFY(AppLogger::lines().join(u'\n').contains(
            QStringLiteral("[HC][warn] Storing the language choice failed: ")));
    }

    // A save the disk refuses is a failure too, not a quiet success.
    void failedSaveReachesTheCaller() {
        LanguageController controller(LanguageController::build());
        QFile plain(dir.path() + QStringLiteral("/not-a-folder"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        auto blocked = PreferencesFile::open(plain.fileName() + QStringLiteral("/preferences.json"));
        PrefsStore::bind(blocked.get());
        QVERIFY_THROWS_EXCEPTION(PreferencesWriteError, hc::waitFor(controller.setLanguage(AppLanguage::de)));
        QCOMPARE(controller.language(), AppLanguage::de);
        PrefsStore::bind(nullptr);
    }

    void chooseStores() {
        LanguageController controller(LanguageController::build());
        QSignalSpy saved(file.get(), &PreferencesFile::saveFinished);
        controller.choose(AppLanguage::pt);
        QCOMPARE(controller.language(), AppLanguage::pt);
        QVERIFY(saved.wait());
        reopen();
        QCOMPARE(PrefsStore::getString(kLanguageKey), QStringLiteral("pt"));
    }

    void graphEntryIsBuiltOnFirstUseFromTheStoredChoice() {
        QCoro::waitFor(PrefsStore::setString(kLanguageKey, QStringLiteral("fr")));
        setSystemLanguage(QStringLiteral("de-DE"));
        ServiceGraph graph;
        registerServices(graph);
        LanguageController& controller = graph.get<LanguageController>();
        QCOMPARE(controller.language(), AppLanguage::fr);
        QCOMPARE(&graph.get<LanguageController>(), &controller);
    }

    void nativeNamesWhateverTheCurrentLanguage() {
        setSystemLanguage(QStringLiteral("ru-RU"));
        LanguageController controller(LanguageController::build());
        QStringList names;
        for (const QVariant& value : controller.languages())
            names << controller.nativeName(value.value<AppLanguage>());
        QCOMPARE(names, (QStringList{"English", "Русский", "Español", "Deutsch", "Français", "Português",
                                     "Türkçe"}));
    }
};

QTEST_GUILESS_MAIN(TestLanguageController)
#include "tst_language_controller.moc"
