import QtQuick
import QtQuick.Layouts
import Halcyrene

// Stands for the home screen until it is built: who is signed in, with sign-out; for a
// guest, the way to sign in.
Item {
    id: screen

    readonly property bool guest: Session.phase === SessionPhase.SessionPhase.guest

    OceanBackground {
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 14

        HalcyreneMark {
            Layout.alignment: Qt.AlignHCenter
            size: 64
            glow: true
        }
        Text {
            objectName: "screenTitle"
            Layout.fillWidth: true
            Layout.topMargin: 10
            horizontalAlignment: Text.AlignHCenter
            text: AppStrings.navHome
            color: HcTheme.text
            font.pixelSize: HcTheme.headlineMedium
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "accountLine"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: screen.guest ? AppStrings.signInToUnlockServers : Session.userEmail
            color: screen.guest ? HcTheme.textDim : HcTheme.text
            font.pixelSize: screen.guest ? HcTheme.bodySmall : HcTheme.titleMedium
            visible: text.length > 0
        }
        HcButton {
            objectName: "signOutButton"
            Layout.fillWidth: true
            visible: !screen.guest
            outlined: true
            text: AppStrings.logOutAction
            onClicked: Session.signOut()
        }
        HcButton {
            objectName: "guestSignInButton"
            Layout.fillWidth: true
            visible: screen.guest
            text: AppStrings.signIn
            onClicked: Session.leaveGuestMode()
        }
    }
}
