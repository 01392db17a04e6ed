/*
 * Makes the design's typefaces available before any UI loads: registers each bundled resource with
 * Qt's font database, checks that Inter is installed, and sets Inter as the application font. Each
 * failure, file path or family name, is logged and returned.
 */
#include "core/theme/app_fonts.h"

#include "core/logging/app_logger.h"
#include "core/theme/hc_theme.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace {
// The built-in files, from the @fontsource packages (SIL Open Font License 1.1, see
// assets/fonts/OFL-*.txt).
constexpr const char* kBundled[] = {
    ":/fonts/fraunces-latin-400-normal.woff2",
    ":/fonts/fraunces-latin-600-normal.woff2",
    ":/fonts/michroma-latin-400-normal.woff2",
};
} // namespace

QStringList AppFonts::install() {
    QStringList missing;
    for (const char* file : kBundled) {
        // A negative id means the file was not registered; the loop goes on so every failure gets
        // listed.
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0) {
            AppLogger::warn(QStringLiteral("Font not loaded: ") + QString::fromLatin1(file));
            missing << QString::fromLatin1(file);
        }
    }
    if (!QFontDatabase::hasFamily(HcTheme::fontFamilyName.toString())) {
        AppLogger::warn(QStringLiteral("Font family missing (package fonts-inter): ") +
                        HcTheme::fontFamilyName.toString());
        missing << HcTheme::fontFamilyName.toString();
    }
    QGuiApplication::setFont(QFont(HcTheme::fontFamilyName.toString()));
    return missing;
}
