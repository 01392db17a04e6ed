pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halcyrene

// The account's devices; any but this one can be removed, which frees a slot under the
// plan's device limit.
DetailScaffold {
    id: screen

    title: AppStrings.devicesTitle

    Component.onCompleted: DevicesController.open()

    Connections {
        target: DevicesController

        function onNotice(text) {
            screen.showNotice(text)
        }
    }

    HcSpinner {
        objectName: "devicesLoading"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 48
        visible: DevicesController.loading
    }
    Text {
        objectName: "devicesError"
        Layout.fillWidth: true
        Layout.topMargin: 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: text.length > 0
        text: DevicesController.errorText
        color: HcTheme.textDim
        font.pixelSize: HcTheme.body
    }
    Text {
        objectName: "noDevices"
        Layout.fillWidth: true
        Layout.topMargin: 48
        horizontalAlignment: Text.AlignHCenter
        visible: DevicesController.loaded && DevicesController.devices.length === 0
        text: AppStrings.noDevices
        color: HcTheme.textDim
        font.pixelSize: HcTheme.body
    }

    Repeater {
        model: DevicesController.devices

        delegate: HcCard {
            id: card

            required property var modelData
            readonly property bool removing: DevicesController.removing.indexOf(modelData.id) >= 0

            objectName: "device_" + modelData.id
            Layout.fillWidth: true
            padding: 14

            RowLayout {
                Layout.fillWidth: true
                spacing: 14

                DeviceIcon {
                    platform: card.modelData.platform
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Text {
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: card.modelData.name
                        color: HcTheme.text
                        font.pixelSize: HcTheme.body
                        font.weight: Font.Medium
                    }
                    Text {
                        objectName: "thisDevice"
                        visible: card.modelData.current
                        text: AppStrings.thisDevice
                        color: HcTheme.accent
                        font.pixelSize: HcTheme.bodySmall
                    }
                }
                HcButton {
                    objectName: "removeButton"
                    visible: !card.modelData.current && !card.removing
                    flat: true
                    danger: true
                    text: AppStrings.removeAction
                    onClicked: {
                        confirm.deviceId = card.modelData.id
                        confirm.deviceName = card.modelData.name
                        confirm.open()
                    }
                }
                HcSpinner {
                    objectName: "removeProgress"
                    visible: card.removing
                    size: 18
                }
            }
        }
    }

    Dialog {
        id: confirm

        property string deviceId
        property string deviceName

        objectName: "removeDeviceDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 400)
        modal: true
        Overlay.modal: Rectangle {
            color: "#99000000"
        }
        title: AppStrings.removeDeviceTitle
        padding: 20

        background: Rectangle {
            radius: 20
            color: HcTheme.surface
            border.width: 1
            border.color: HcTheme.divider
        }
        header: Text {
            topPadding: 20
            leftPadding: 20
            rightPadding: 20
            text: confirm.title
            color: HcTheme.text
            font.pixelSize: HcTheme.titleMedium
            font.weight: Font.DemiBold
        }
        contentItem: Text {
            objectName: "removeDeviceText"
            wrapMode: Text.Wrap
            text: confirm.deviceName + "\n\n" + AppStrings.removeDeviceBody
            color: HcTheme.textDim
            font.pixelSize: HcTheme.body
        }
        footer: RowLayout {
            spacing: 8

            Item {
                Layout.fillWidth: true
            }
            HcButton {
                objectName: "cancelRemoveButton"
                Layout.bottomMargin: 16
                flat: true
                text: AppStrings.cancelAction
                onClicked: confirm.reject()
            }
            HcButton {
                objectName: "confirmRemoveButton"
                Layout.bottomMargin: 16
                Layout.rightMargin: 16
                flat: true
                danger: true
                text: AppStrings.removeAction
                onClicked: confirm.accept()
            }
        }
        onAccepted: DevicesController.remove(deviceId)
    }
}
