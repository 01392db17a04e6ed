import QtQuick
import Halcyrene

// The backdrop of every screen: the base colour under a wide radial glow of the accent,
// with the wave lines moving over it. Speed, amplitude and accent follow the app's wave
// parameters; a change of accent fades the glow over 600 ms, the lines change at once.
Item {
    id: background

    property color accent: AppWaves.hasAccent ? AppWaves.accent : HcTheme.accent
    property real speed: AppWaves.speed
    property real amplitude: AppWaves.amplitude
    // Four lines on most screens, five on home.
    property int lines: 4

    OceanGradient {
        anchors.fill: parent
        accent: background.accent

        Behavior on accent {
            ColorAnimation { duration: 600 }
        }
    }

    AnimatedWaves {
        objectName: "waves"
        anchors.fill: parent
        color: background.accent
        speed: background.speed
        amplitude: background.amplitude
        lines: background.lines
    }
}
