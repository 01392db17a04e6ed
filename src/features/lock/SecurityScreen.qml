import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Halcyrene

// Settings → Security: the PIN (set, change, remove) and biometric unlock.
DetailScaffold {
    id: screen

    title: AppStrings.securityTitle

    Component.onCompleted: SecurityController.opened()

    HcCard {
        objectName: "pinCard"
        Layout.fillWidth: true
        tappable: !SecurityController.busy
        onTapped: SecurityController.pinCardTapped()

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Text {
                    Layout.fillWidth: true
                    text: AppStrings.pinCodeLabel
                    color: HcTheme.text
                    font.pixelSize: HcTheme.body
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "pinCardSubtitle"
                    Layout.fillWidth: true
                    text: SecurityController.pinEnabled ? AppStrings.changePin : AppStrings.setPinCode
                    color: HcTheme.textDim
                    font.pixelSize: HcTheme.bodySmall
                    elide: Text.ElideRight
                }
            }

            HcButton {
                objectName: "removePin"
                visible: SecurityController.pinEnabled
                flat: true
                enabled: !SecurityController.busy
                text: AppStrings.removePinLabel
                danger: true
                onClicked: SecurityController.removePinTapped()
            }

            // An arrow: the card opens the set-up.
            Shape {
                visible: !SecurityController.pinEnabled
                implicitWidth: 16
                implicitHeight: 16

                ShapePath {
                    strokeColor: HcTheme.textDim
                    strokeWidth: 2
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    joinStyle: ShapePath.RoundJoin
                    startX: 5; startY: 2
                    PathLine { x: 11; y: 8 }
                    PathLine { x: 5; y: 14 }
                }
            }
        }
    }

    HcCard {
        objectName: "biometricCard"
        Layout.fillWidth: true

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            FingerprintIcon {
                color: SecurityController.biometricAvailable ? HcTheme.accent : HcTheme.textDim
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Text {
                    Layout.fillWidth: true
                    text: AppStrings.biometricsTitle
                    color: HcTheme.text
                    font.pixelSize: HcTheme.body
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "biometricSubtitle"
                    Layout.fillWidth: true
                    text: !SecurityController.biometricAvailable ? AppStrings.notAvailableOnDevice
                        : SecurityController.pinEnabled ? AppStrings.useBiometrics
                        : AppStrings.pinBackupHint
                    color: HcTheme.textDim
                    font.pixelSize: HcTheme.bodySmall
                    wrapMode: Text.Wrap
                }
            }

            Switch {
                id: biometricSwitch

                objectName: "biometricSwitch"
                enabled: SecurityController.biometricAvailable && SecurityController.pinEnabled
                         && !SecurityController.busy
                checked: SecurityController.biometricOn
                opacity: enabled ? 1 : 0.45

                indicator: Rectangle {
                    implicitWidth: 44
                    implicitHeight: 24
                    x: biometricSwitch.leftPadding
                    y: (biometricSwitch.height - height) / 2
                    radius: height / 2
                    color: biometricSwitch.checked ? HcTheme.accent : Qt.rgba(1, 1, 1, 0.12)
                    border.width: 1
                    border.color: biometricSwitch.checked ? HcTheme.accent : HcTheme.divider

                    Rectangle {
                        x: biometricSwitch.checked ? parent.width - width - 3 : 3
                        y: 3
                        width: 18
                        height: 18
                        radius: 9
                        color: biometricSwitch.checked ? HcTheme.onAccent : HcTheme.textDim

                        Behavior on x { NumberAnimation { duration: 120 } }
                    }
                }
                onToggled: {
                    SecurityController.biometricSwitched(checked)
                    // The controller decides; the switch shows what it decided.
                    checked = Qt.binding(() => SecurityController.biometricOn)
                }
            }
        }
    }

    Text {
        objectName: "securityNotice"
        Layout.fillWidth: true
        visible: SecurityController.notice.length > 0
        text: SecurityController.notice
        color: HcTheme.warning
        font.pixelSize: HcTheme.bodySmall
        wrapMode: Text.Wrap
    }
}
