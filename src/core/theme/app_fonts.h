#pragma once

#include <QStringList>

// The typefaces the design names, shipped with the program and never fetched: Fraunces
// and Michroma are built in (one latin file per style; registering a second subset of the
// same family makes Qt use only that one), Inter comes from the system's fonts-inter.
class AppFonts {
public:
    // Registers the built-in fonts and makes Inter the application's font; call before
    // any QML loads. Gives the fonts that could not be made available (each also logged),
    // empty when all are there.
    static QStringList install();
};
