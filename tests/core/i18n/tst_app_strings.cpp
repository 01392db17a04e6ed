#include "core/i18n/app_language.h"
#include "core/i18n/app_strings.h"

#include <QMetaEnum>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTest>

#include <algorithm>

namespace {

QString text(const AppStrings& strings, const AppStrings::Key& key) {
    return (strings.*key.field).toString();
}

QSet<QString> tokensOf(const QString& value) {
    static const QRegularExpression token(QStringLiteral("\\{[a-z]+\\}"));
    QSet<QString> tokens;
    for (auto it = token.globalMatch(value); it.hasNext();)
        tokens.insert(it.next().captured());
    return tokens;
}

void addLanguageRows() {
    QTest::addColumn<AppLanguage>("language");
    for (const AppLanguage language : AppLanguages::all)
        QTest::newRow(qPrintable(AppLanguages::code(language))) << language;
}

} // namespace

// The seven catalogues: complete, consistent with English where it matters, and
// exact where the product copy fixes a translation.
class TestAppStrings : public QObject {
    Q_OBJECT

private slots:
    void languagesAreTheSevenCodesInOrder() {
        const QMetaEnum meta = QMetaEnum::fromType<AppLanguage>();
        QCOMPARE(meta.keyCount(), int(AppLanguages::all.size()));
        const QStringList expected{"en", "ru", "es", "de", "fr", "pt", "tr"};
        for (int i = 0; i < meta.keyCount(); ++i) {
            const auto language = static_cast<AppLanguage>(meta.value(i));
            QCOMPARE(AppLanguages::index(language), i);
            QCOMPARE(AppLanguages::all[i], language);
            QCOMPARE(QString::fromLatin1(meta.key(i)), expected[i]);
            QCOMPARE(AppLanguages::code(language), expected[i]);
            QCOMPARE(AppLanguages::fromCode(expected[i]), language);
        }
        QCOMPARE(AppLanguages::fromCode(u"EN"), std::nullopt);
        QCOMPARE(AppLanguages::fromCode(u"en_US"), std::nullopt);
        QCOMPARE(AppLanguages::fromCode(u""), std::nullopt);
    }

    void everyTextPresent_data() { addLanguageRows(); }
    void everyTextPresent() {
        QFETCH(AppLanguage, language);
        const AppStrings& strings = AppStrings::of(language);
        for (const AppStrings::Key& key : AppStrings::keys()) {
            const QString value = text(strings, key);
            QVERIFY2(!value.trimmed().isEmpty(), key.name);
            // Only noAccount ends in a space (a link follows it on the same line).
            if (qstrcmp(key.name, "noAccount") != 0) QVERIFY2(value == value.trimmed(), key.name);
            QVERIFY2(!value.contains(QStringLiteral("...")), key.name);
            QVERIFY2(!value.contains(QStringLiteral("  ")), key.name);
        }
    }

    void instancesAreIndexedByLanguage() {
        QCOMPARE(&AppStrings::of(AppLanguage::en), &AppStrings::en);
        QCOMPARE(&AppStrings::of(AppLanguage::ru), &AppStrings::ru);
        QCOMPARE(&AppStrings::of(AppLanguage::es), &AppStrings::es);
        QCOMPARE(&AppStrings::of(AppLanguage::de), &AppStrings::de);
        QCOMPARE(&AppStrings::of(AppLanguage::fr), &AppStrings::fr);
        QCOMPARE(&AppStrings::of(AppLanguage::pt), &AppStrings::pt);
        QCOMPARE(&AppStrings::of(AppLanguage::tr), &AppStrings::tr);
    }

    void translationsKeepTokensEllipsisBreaksAndProductName_data() { addLanguageRows(); }
    void translationsKeepTokensEllipsisBreaksAndProductName() {
        QFETCH(AppLanguage, language);
        const AppStrings& strings = AppStrings::of(language);
        const QString ellipsis = QStringLiteral("\u2026");
        for (const AppStrings::Key& key : AppStrings::keys()) {
            const QString english = text(AppStrings::en, key);
            const QString value = text(strings, key);
            QVERIFY2(tokensOf(value) == tokensOf(english), key.name);
            QVERIFY2(english.contains(ellipsis) == value.contains(ellipsis), key.name);
            QVERIFY2(english.count(u'\n') == value.count(u'\n'), key.name);
            QVERIFY2(english.contains(QStringLiteral("HALCYRENE")) ==
                         value.contains(QStringLiteral("HALCYRENE")),
                     key.name);
        }
    }

    void fixedRows_data() {
        QTest::addColumn<QStringList>("expected"); // row name = key; en, ru, es, de, fr, pt, tr

        QTest::newRow("languageName")
            << QStringList{"English", "Русский", "Español", "Deutsch", "Français", "Português", "Türkçe"};
        QTest::newRow("noAccount") << QStringList{
            "No account? ",     "Нет аккаунта? ",  "¿No tienes cuenta? ", "Kein Konto? ",
            "Pas de compte ? ", "Não tem conta? ", "Hesabınız yok mu? "};
        QTest::newRow("autoBadge") << QStringList{"AUTO", "АВТО", "AUTO", "AUTO", "AUTO", "AUTO", "OTOMATİK"};
        QTest::newRow("fastestLocation") << QStringList{
            "Fastest location",           "Самая быстрая",     "Ubicación más rápida", "Schnellster Standort",
            "Emplacement le plus rapide", "Local mais rápido", "En hızlı konum"};
        QTest::newRow("rollBackToVersion")
            << QStringList{"Roll back to version {v}", "Откатить на версию {v}",   "Volver a la versión {v}",
                           "Zurück zu Version {v}",    "Revenir à la version {v}", "Voltar para a versão {v}",
                           "{v} sürümüne geri dön"};
        QTest::newRow("daysRemainingWord")
            << QStringList{"days remaining", "дней осталось",  "días restantes", "Tage verbleibend",
                           "jours restants", "dias restantes", "gün kaldı"};
        QTest::newRow("unitGb") << QStringList{"GB", "ГБ", "GB", "GB", "Go", "GB", "GB"};
        QTest::newRow("unitMb") << QStringList{"MB", "МБ", "MB", "MB", "Mo", "MB", "MB"};
        QTest::newRow("resendCountdown")
            << QStringList{"Send again in {s} s",       "Отправить ещё раз через {s} с", "Reenviar en {s} s",
                           "Erneut senden in {s} s",    "Renvoyer dans {s} s",           "Reenviar em {s} s",
                           "{s} sn sonra tekrar gönder"};
        QTest::newRow("logSaved") << QStringList{
            "Log saved: {path}",           "Лог сохранён: {path}",
            "Registro guardado: {path}",   "Protokoll gespeichert: {path}",
            "Journal enregistré : {path}", "Log salvo: {path}",
            "Kayıt kaydedildi: {path}"};
        QTest::newRow("locationsCount") << QStringList{"locations",    "локаций", "ubicaciones", "Standorte",
                                                       "emplacements", "locais",  "konum"};
        QTest::newRow("shareDevicesUsage") << QStringList{
            "Devices: {used} of {limit}", "Устройств: {used} из {limit}",   "Dispositivos: {used} de {limit}",
            "Geräte: {used} von {limit}", "Appareils : {used} sur {limit}", "Dispositivos: {used} de {limit}",
            "Cihazlar: {used} / {limit}"};
        QTest::newRow("sharedGroupName")
            << QStringList{"HALCYRENE · shared",    "HALCYRENE · общий доступ", "HALCYRENE · compartido",
                           "HALCYRENE · geteilt",   "HALCYRENE · partagé",      "HALCYRENE · compartilhado",
                           "HALCYRENE · paylaşılan"};
    }
    void fixedRows() {
        const QLatin1String key(QTest::currentDataTag());
        QFETCH(QStringList, expected);
        const auto keys = AppStrings::keys();
        const auto found = std::find_if(
            keys.begin(), keys.end(), [&](const AppStrings::Key& k) { return key == QLatin1String(k.name); });
        QVERIFY(found != keys.end());
        for (const AppLanguage language : AppLanguages::all)
            QCOMPARE(text(AppStrings::of(language), *found), expected[AppLanguages::index(language)]);
    }

    void englishTypography_data() {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        const AppStrings& en = AppStrings::en;
        QTest::newRow("ellipsis") << en.statusConnecting.toString() << QStringLiteral("Connecting\u2026");
        QTest::newRow("em dash") << en.pinMismatch.toString()
                                 << QStringLiteral("PINs don't match \u2014 try again");
        QTest::newRow("right quote") << en.upToDate.toString() << QStringLiteral("You\u2019re up to date");
        QTest::newRow("right quote twice") << en.templateConnectTitle.toString()
                                           << QStringLiteral("Can\u2019t connect or sites don\u2019t open");
        QTest::newRow("straight apostrophe")
            << en.pingUnavailable.toString()
            << QStringLiteral("Ping isn't available for this connection yet");
        QTest::newRow("middle dot") << en.contactEmail.toString()
                                    << QStringLiteral("Contact support \u00b7 Email");
        QTest::newRow("non-breaking hyphen")
            << en.supportNetworkLine.toString() << QStringLiteral("Network (Wi\u2011Fi or mobile, carrier):");
        QTest::newRow("plain hyphen")
            << en.autoConnectUntrustedWifi.toString() << QStringLiteral("On untrusted Wi-Fi");
        QTest::newRow("arrow") << en.shareQrHint.toString()
                               << QStringLiteral(
                                      "Scan it in the HALCYRENE app: Add your own VPN link \u2192 QR");
        QTest::newRow("line break")
            << en.errorServiceUnavailable.toString()
            << QStringLiteral("HALCYRENE temporarily unavailable.\nCheck your connection and try again.");
        QTest::newRow("straight double quotes") << en.subscriptionNotificationsHint.toString()
                                                << QStringLiteral("e.g. \"Subscription expires in 3 days\"");
    }
    void englishTypography() {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void frenchSpacesBeforeQuestionMarksAndColons() {
        // "://" in addresses is the one colon without a space.
        static const QRegularExpression unspaced(QStringLiteral("[^ ][?:](?!//)"));
        for (const AppStrings::Key& key : AppStrings::keys()) {
            const QString value = text(AppStrings::fr, key);
            QVERIFY2(!unspaced.match(value).hasMatch(), key.name);
        }
    }

    void spanishQuestionsOpenWithInvertedMark() {
        static const QRegularExpression question(QStringLiteral("[^.?!]*\\?"));
        for (const AppStrings::Key& key : AppStrings::keys()) {
            const QString value = text(AppStrings::es, key);
            for (auto it = question.globalMatch(value); it.hasNext();)
                QVERIFY2(it.next().captured().contains(u'¿'), key.name);
        }
    }
};

QTEST_GUILESS_MAIN(TestAppStrings)
#include "tst_app_strings.moc"
