import QtQuick
import QtQuick.Layouts
import Halcyrene

// The first choice of a new installation: a new account, sign-in, or own links.
Item {
    id: screen

    OceanBackground {
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 12

        // The question keeps to one line where the window allows: it is wider than the
        // buttons beneath it.

        HalcyreneMark {
            Layout.alignment: Qt.AlignHCenter
            size: 72
            glow: true
        }
        Text {
            objectName: "screenTitle"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(screen.width - 48, implicitWidth)
            Layout.topMargin: 18
            Layout.bottomMargin: 12
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: AppStrings.welcomeQuestion
            color: HcTheme.text
            font.pixelSize: HcTheme.headlineMedium
            font.weight: Font.DemiBold
        }
        HcButton {
            objectName: "createAccountButton"
            Layout.fillWidth: true
            text: AppStrings.createAccount
            onClicked: WelcomeController.createAccount()
        }
        HcButton {
            objectName: "haveAccountButton"
            Layout.fillWidth: true
            outlined: true
            text: AppStrings.haveAccount
            onClicked: WelcomeController.signIn()
        }
        HcButton {
            objectName: "ownLinkButton"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: AppStrings.continueWithOwnLink
            onClicked: WelcomeController.useOwnLinks()
        }
    }
}
