import QtQuick
import QtQuick.Layouts
import Halcyrene

// Who is signed in, whether the address is confirmed, the subscription and the devices,
// and sign-out. A guest sees only the way to sign in.
DetailScaffold {
    id: screen

    title: AppStrings.accountTitle

    Component.onCompleted: AccountController.open()

    Connections {
        target: EmailVerifySheetController

        function onConfirmed() {
            screen.showNotice(AppStrings.emailConfirmed)
        }
    }

    HcCard {
        objectName: "guestCard"
        Layout.fillWidth: true
        visible: AccountController.guest

        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: AppStrings.signInToUnlockServers
            color: HcTheme.text
            font.pixelSize: HcTheme.body
        }
        HcButton {
            objectName: "guestSignInButton"
            Layout.fillWidth: true
            Layout.topMargin: 12
            text: AppStrings.signIn
            onClicked: AccountController.signIn()
        }
    }

    HcCard {
        objectName: "profileCard"
        Layout.fillWidth: true
        visible: !AccountController.guest

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                Text {
                    objectName: "accountEmail"
                    Layout.fillWidth: true
                    elide: Text.ElideMiddle
                    text: AccountController.email.length > 0 ? AccountController.email : "—"
                    color: HcTheme.text
                    font.pixelSize: HcTheme.titleMedium
                    font.weight: Font.Medium
                }
                Text {
                    objectName: "verificationLine"
                    visible: AccountController.verificationKnown
                    text: AccountController.emailVerified ? AppStrings.emailConfirmed : AppStrings.emailNotConfirmed
                    color: AccountController.emailVerified ? HcTheme.textDim : HcTheme.warning
                    font.pixelSize: HcTheme.bodySmall
                }
            }
            HcButton {
                objectName: "confirmEmailButton"
                visible: AccountController.canConfirmEmail
                outlined: true
                text: AppStrings.confirmAction
                onClicked: Router.openRootPage("qrc:/Halcyrene/EmailVerifySheet.qml",
                                               {email: AccountController.email})
            }
        }
    }

    MenuCard {
        objectName: "subscriptionCard"
        visible: !AccountController.guest
        text: AccountController.subscriptionActive ? AppStrings.subscriptionTitle + " · " + AppStrings.statusActive
                                                   : AppStrings.subscriptionTitle
        onClicked: Router.push("/subscription")
    }

    MenuCard {
        objectName: "devicesCard"
        visible: !AccountController.guest
        text: AppStrings.devicesTitle
        onClicked: Router.push("/settings/devices")
    }

    Item {
        Layout.fillWidth: true
        implicitHeight: 12
    }

    BusyButton {
        buttonName: "logOutButton"
        visible: !AccountController.guest
        busy: AccountController.signingOut
        danger: true
        text: AppStrings.logOutAction
        onClicked: AccountController.logOut()
    }
}
