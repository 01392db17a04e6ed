// ctest-label: ui
#include "core/i18n/current_strings.h"
#include "core/i18n/language_controller.h"
#include "core/qml/engine_instance.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/storage/storage_keys.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(HalcyrenePlugin)

namespace {
QStringList warnings;
QtMessageHandler previousHandler = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) warnings << message;
    previousHandler(type, context, message);
}

// What a screen does: bind texts to the catalogue, fill tokens, join counts.
constexpr char kScreen[] = R"(
import QtQuick
import Halcyrene

Item {
    property string title: AppStrings.signIn
    property string usage: AppStrings.fill(AppStrings.shareDevicesUsage, { limit: 5, used: 2 })
    property string count: AppStrings.join(12, AppStrings.locationsCount)
    property bool french: LanguageController.language === AppLanguage.AppLanguage.fr
    property string code: LanguageController.code
    property string nativeRussian: LanguageController.nativeName(AppLanguage.AppLanguage.ru)
    property int languageCount: LanguageController.languages.length
}
)";
} // namespace

// A change of language reaches bound QML texts at once, without reloading; any QML
// warning fails the test.
class TestAppStringsQml : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<PreferencesFile> prefs;

private slots:
    void initTestCase() {
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        previousHandler = qInstallMessageHandler(collectWarnings);
        prefs = PreferencesFile::open(dir.path() + QStringLiteral("/preferences.json"));
        PrefsStore::bind(prefs.get());
        QCoro::waitFor(PrefsStore::setString(PrefKeys::language.key(), QStringLiteral("en")));
    }
    void cleanupTestCase() {
        PrefsStore::bind(nullptr);
        prefs.reset();
        qInstallMessageHandler(previousHandler);
    }

    void boundTextsFollowTheLanguage() {
        LanguageController controller(LanguageController::build());
        QQmlEngine engine;
        EngineInstance::attach(engine, controller);
        controller.followIn(engine);
        QCOMPARE(engine.uiLanguage(), QStringLiteral("en"));

        QQmlComponent component(&engine);
        component.setData(kScreen, QUrl(QStringLiteral("qrc:/tst_app_strings_qml/Screen.qml")));
        std::unique_ptr<QObject> screen(component.create());
        QVERIFY2(screen, qPrintable(component.errorString()));

        QCOMPARE(screen->property("title").toString(), QStringLiteral("Sign in"));
        QCOMPARE(screen->property("usage").toString(), QStringLiteral("Devices: 2 of 5"));
        QCOMPARE(screen->property("count").toString(), QStringLiteral("12 locations"));
        QCOMPARE(screen->property("french").toBool(), false);
        QCOMPARE(screen->property("nativeRussian").toString(), QStringLiteral("Русский"));
        QCOMPARE(screen->property("languageCount").toInt(), int(AppLanguages::all.size()));

        auto task = controller.setLanguage(AppLanguage::fr);
        // No event loop turn in between: the bindings have already re-evaluated.
        QCOMPARE(screen->property("title").toString(), QStringLiteral("Se connecter"));
        QCOMPARE(screen->property("usage").toString(), QStringLiteral("Appareils : 2 sur 5"));
        QCOMPARE(screen->property("count").toString(), QStringLiteral("12 emplacements"));
        QCOMPARE(screen->property("french").toBool(), true);
        QCOMPARE(screen->property("code").toString(), QStringLiteral("fr"));
        QCOMPARE(screen->property("nativeRussian").toString(), QStringLiteral("Русский"));
        QCOMPARE(engine.uiLanguage(), QStringLiteral("fr"));
        QCOMPARE(QLocale().language(), QLocale::French);
        QCoro::waitFor(std::move(task));

        // QML's LanguageController is this very controller; the picker calls choose().
        auto* singleton =
            engine.singletonInstance<LanguageController*>(qmlTypeId("Halcyrene", 1, 0, "LanguageController"));
        QCOMPARE(singleton, &controller);
        QVERIFY(QMetaObject::invokeMethod(singleton, "choose",
                                          Q_ARG(AppLanguages::AppLanguage, AppLanguage::tr)));
        QCOMPARE(screen->property("title").toString(), QStringLiteral("Giriş yap"));
        QCOMPARE(screen->property("usage").toString(), QStringLiteral("Cihazlar: 2 / 5"));

        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void everyTextIsAProperty() {
        LanguageController controller(LanguageController::build());
        QCoro::waitFor(controller.setLanguage(AppLanguage::de));
        CurrentStrings strings(controller);
        const QMetaObject* meta = strings.metaObject();
        for (const AppStrings::Key& key : AppStrings::keys()) {
            const int index = meta->indexOfProperty(key.name);
            QVERIFY2(index >= 0, key.name);
            const QMetaProperty property = meta->property(index);
            QVERIFY2(property.hasNotifySignal(), key.name);
            QCOMPARE(property.read(&strings).toString(), (AppStrings::de.*key.field).toString());
        }
    }
};

QTEST_MAIN(TestAppStringsQml)
#include "tst_app_strings_qml.moc"
