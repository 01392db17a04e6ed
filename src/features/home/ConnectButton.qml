import QtQuick
import QtQuick.Controls
import Halcyrene

// The large round button: it shows the connection's status and reports a press; what a
// press does is the screen's business. Space and Enter press it too; screen readers hear
// `accessibleName` (the action and the state).
AbstractButton {
    id: button

    property int status: ConnectionStatus.ConnectionStatus.idle
    property color primary: HcTheme.accent
    property color secondary: HcTheme.secondary
    property string accessibleName

    readonly property bool connected: status === ConnectionStatus.ConnectionStatus.connected

    implicitWidth: 196
    implicitHeight: 196
    focusPolicy: Qt.StrongFocus
    hoverEnabled: enabled
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    background: Item {}
    contentItem: Item {}

    SoftGlow {
        anchors.centerIn: parent
        width: 400
        height: 400
        color: button.primary
        radius: 98
        blur: button.connected ? 46 : 28
        spread: button.connected ? 4 : 0
        opacity: button.enabled ? art.glow : 0.05
    }
    SoftGlow {
        anchors.centerIn: parent
        width: 400
        height: 400
        color: button.secondary
        radius: 98
        blur: button.connected ? 60 : 32
        spread: button.connected ? 2 : 0
        opacity: !button.enabled ? 0.03 : art.glow * (button.connected ? 0.7 : 0.32)
    }
    ConnectButtonArt {
        id: art

        objectName: "connectButtonArt"
        anchors.centerIn: parent
        width: 180
        height: 180
        status: button.status
        primary: button.primary
        secondary: button.secondary
        active: button.enabled
        pressed: button.pressed
    }
    // The mark breathes with the disc while connected. Its shapes are drawn once into a
    // texture that is only stretched per frame: redrawing them at each new scale cost
    // more than everything else on the screen together.
    Item {
        anchors.centerIn: parent
        // The mark and its halo (half the mark plus two and a half blur radii each side).
        width: 140
        height: 140
        opacity: button.enabled ? 1 : 0.35
        scale: art.buttonScale
        layer.enabled: true
        layer.smooth: true

        HalcyreneMark {
            anchors.centerIn: parent
            // 44 % of the 172-px disc.
            size: 76
            glow: button.connected
        }
    }
    // Keyboard focus: a thin ring outside the disc.
    Rectangle {
        anchors.centerIn: parent
        width: 190
        height: 190
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: Qt.rgba(button.primary.r, button.primary.g, button.primary.b, 0.6)
        visible: button.visualFocus
    }
}
