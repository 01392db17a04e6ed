import QtQuick
import QtQuick.Layouts
import Halcyrene

// Stands for the e-mail confirmation screen until it is built: the address and whether
// the code went out, as the route was given them.
Item {
    id: screen

    property string email
    property bool sent: true

    OceanBackground {
        anchors.fill: parent
    }

    BackButton {
        objectName: "backButton"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 12
        onClicked: Router.safePop("/login")
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 12

        Text {
            objectName: "screenTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: AppStrings.confirmEmailTitle
            color: HcTheme.text
            font.pixelSize: HcTheme.headlineMedium
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "codeSentLine"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: screen.sent ? AppStrings.fill(AppStrings.codeSentBody, {email: screen.email})
                              : AppStrings.errorEmailSendFailed
            color: screen.sent ? HcTheme.textDim : HcTheme.warning
            font.pixelSize: HcTheme.bodySmall
        }
    }
}
