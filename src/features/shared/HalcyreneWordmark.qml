import QtQuick
import Halcyrene

// The wordmark at a height: the capitals fill it (Michroma's capitals are 0.7 em tall),
// set wide as a logotype.
Item {
    id: wordmark

    implicitHeight: 16
    implicitWidth: word.advanceWidth

    HalcyreneWordmarkText {
        id: word

        readonly property real advanceWidth: contentWidth

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.baseline: parent.bottom
        fontSize: wordmark.height / 0.7
        font.letterSpacing: fontSize * 0.32
    }
}
