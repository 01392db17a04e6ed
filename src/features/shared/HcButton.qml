import QtQuick
import QtQuick.Controls
import Halcyrene

// The main action: filled with the accent. `outlined` gives the second choice, `flat`
// a text-only link in the accent, `danger` an outlined warning (sign-out, removal).
AbstractButton {
    id: button

    property bool outlined: false
    property bool flat: false
    property bool danger: false
    readonly property bool hollow: flat || outlined || danger
    readonly property color tone: danger ? HcTheme.error : HcTheme.accent

    implicitHeight: flat ? 36 : 48
    implicitWidth: Math.max(implicitContentWidth + 32, 64)
    hoverEnabled: true
    opacity: enabled ? 1 : 0.45
    font.pixelSize: HcTheme.body
    font.weight: Font.DemiBold

    background: Rectangle {
        radius: button.flat ? 8 : 14
        color: button.hollow ? "transparent" : HcTheme.accent
        border.width: button.outlined || button.danger ? 1 : 0
        border.color: button.tone

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: button.hollow ? button.tone : HcTheme.onAccent
            opacity: button.pressed ? 0.12 : button.hovered ? 0.07 : 0
        }
    }

    contentItem: Text {
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: button.hollow ? button.tone : HcTheme.onAccent
        font: button.font
    }
}
