import QtQuick
import QtQuick.Layouts
import Halcyrene

// Confirms the signed-in account's address with a code, as a sheet from the bottom
// over the whole window. A code is asked for as it opens; it closes once confirmed.
Item {
    id: sheet

    property string email

    Component.onCompleted: {
        EmailVerifySheetController.open(sheet.email)
        entry.focusField()
    }
    Component.onDestruction: EmailVerifySheetController.close()

    Connections {
        target: EmailVerifySheetController

        function onConfirmed() {
            Router.pop()
        }
    }

    Rectangle {
        objectName: "sheetScrim"
        anchors.fill: parent
        color: "#99000000"

        TapHandler {
            onTapped: Router.pop()
        }
    }

    Rectangle {
        objectName: "emailVerifySheet"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 560)
        height: panel.implicitHeight + 48 + radius
        anchors.bottomMargin: -radius
        radius: 24
        color: HcTheme.surface

        // Taps on the sheet stay on it.
        TapHandler {}

        ColumnLayout {
            id: panel

            anchors.top: parent.top
            anchors.topMargin: 12
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - 48
            spacing: 12

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 36
                height: 4
                radius: 2
                color: HcTheme.divider
            }
            Text {
                objectName: "sheetTitle"
                Layout.fillWidth: true
                Layout.topMargin: 8
                horizontalAlignment: Text.AlignHCenter
                text: AppStrings.confirmEmailTitle
                color: HcTheme.text
                font.pixelSize: HcTheme.titleMedium
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "codeSentLine"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: EmailVerifySheetController.sent
                      ? AppStrings.fill(AppStrings.codeSentBody, {email: EmailVerifySheetController.email})
                      : EmailVerifySheetController.email
                color: HcTheme.textDim
                font.pixelSize: HcTheme.bodySmall
            }
            CodeEntry {
                id: entry

                Layout.fillWidth: true
                form: EmailVerifySheetController
                fieldEnabled: EmailVerifySheetController.sent
            }
        }
    }
}
