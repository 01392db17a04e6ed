import QtQuick
import QtQuick.Controls
import Halcyrene

// The lock over the whole window. A modal popup above every other one: nothing under it
// takes a click, a key or a shortcut while it shows, and it keeps the keyboard focus to
// itself (digits come from its keypad only). A new PIN asked for after a biometric check
// is typed here too.
Popup {
    id: lock

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    z: 1000
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    visible: LockController.locked
    Overlay.modal: Item {}

    onOpened: Qt.callLater(LockController.screenShown)

    background: Rectangle {
        color: "#0B1020"
    }

    contentItem: FocusScope {
        objectName: "lockScreen"
        focus: true
        // Every key stops here: Tab and Enter reach nothing underneath.
        Keys.onPressed: event => event.accepted = true

        OceanBackground {
            anchors.fill: parent
        }

        // Clicks that miss a control end here too.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }

        Flickable {
            anchors.fill: parent
            visible: !LockController.setupShown
            contentWidth: width
            contentHeight: Math.max(height, column.implicitHeight + 48)
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: column

                anchors.horizontalCenter: parent.horizontalCenter
                y: Math.max(24, (parent.height - implicitHeight) / 2)
                width: Math.min(lock.width - 48, 360)
                spacing: 18

                HalcyreneMark {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 64
                    glow: true
                }
                Text {
                    objectName: "lockTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: AppStrings.unlockApp
                    color: HcTheme.text
                    font.family: HcTheme.displayFontFamily
                    font.pixelSize: HcTheme.headlineMedium
                    font.weight: Font.DemiBold
                }

                PinEntry {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: LockController.pinEnabled
                    entry: LockController.entry
                }

                HcSpinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !LockController.pinEnabled && LockController.busy
                }

                HcButton {
                    id: biometric

                    objectName: "lockBiometric"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: LockController.pinEnabled ? LockController.biometricEnabled : !LockController.busy
                    outlined: true
                    focusPolicy: Qt.NoFocus
                    enabled: !LockController.busy
                    text: LockController.pinEnabled ? AppStrings.biometricsTitle : AppStrings.tryAgainAction
                    width: 240
                    leftPadding: 44
                    onClicked: LockController.startBiometric()

                    FingerprintIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 16
                    }
                }

                HcButton {
                    objectName: "lockLogOut"
                    anchors.horizontalCenter: parent.horizontalCenter
                    flat: true
                    focusPolicy: Qt.NoFocus
                    enabled: !LockController.busy
                    text: AppStrings.troubleUnlocking
                    onClicked: LockController.logOut()
                }
            }
        }

        PinSetupView {
            objectName: "lockPinSetup"
            anchors.fill: parent
            visible: LockController.setupShown
            model: LockController.setup
        }
    }
}
