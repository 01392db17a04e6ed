import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halcyrene

ApplicationWindow {
    id: window

    width: 1120
    height: 720
    minimumWidth: 380
    minimumHeight: 560
    visible: true
    title: "HALCYRENE"
    color: "#0B1020"

    // Until the router arrives, the session phase picks the one panel shown.
    Loader {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        sourceComponent: {
            switch (Session.phase) {
            case SessionPhase.SessionPhase.unauthenticated:
                return signInPanel
            case SessionPhase.SessionPhase.authenticated:
                return accountPanel
            case SessionPhase.SessionPhase.guest:
                return guestPanel
            default:
                return splash
            }
        }
    }

    component Brand: Text {
        Layout.alignment: Qt.AlignHCenter
        text: "HALCYRENE"
        color: "#E8EEF9"
        font.pixelSize: 34
        font.letterSpacing: 8
        font.weight: Font.DemiBold
    }

    component Note: Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: "#AAB6CC"
        font.pixelSize: 14
        visible: text.length > 0
    }

    Component {
        id: splash

        ColumnLayout {
            spacing: 24
            Brand {}
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: true
            }
        }
    }

    Component {
        id: signInPanel

        ColumnLayout {
            spacing: 14
            Component.onCompleted: notice.text = LoginController.takeForcedLogoutNotice()

            Brand {}
            Note {
                id: notice
            }
            TextField {
                Layout.fillWidth: true
                placeholderText: AppStrings.emailLabel
                text: LoginController.email
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                enabled: !LoginController.busy
                onTextEdited: LoginController.email = text
            }
            TextField {
                Layout.fillWidth: true
                placeholderText: AppStrings.passwordLabel
                text: LoginController.password
                echoMode: TextInput.Password
                passwordCharacter: "•"
                enabled: !LoginController.busy
                onTextEdited: LoginController.password = text
                onAccepted: LoginController.submit()
            }
            Button {
                Layout.fillWidth: true
                text: AppStrings.signIn
                enabled: !LoginController.busy
                visible: !LoginController.busy
                onClicked: LoginController.submit()
            }
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: LoginController.busy
                visible: running
            }
            Note {
                text: LoginController.errorText
                color: "#FF8A80"
            }
            Button {
                Layout.fillWidth: true
                flat: true
                palette.buttonText: "#9CC3FF"
                text: AppStrings.continueWithOwnLink
                onClicked: Session.useOwnLinks()
            }
        }
    }

    Component {
        id: accountPanel

        ColumnLayout {
            spacing: 14
            Brand {}
            Note {
                text: AppStrings.accountTitle
            }
            Note {
                text: Session.userEmail
                color: "#E8EEF9"
                font.pixelSize: 18
            }
            Button {
                Layout.fillWidth: true
                text: AppStrings.logOutAction
                onClicked: Session.signOut()
            }
        }
    }

    Component {
        id: guestPanel

        ColumnLayout {
            spacing: 14
            Brand {}
            Note {
                text: AppStrings.signInToUnlockServers
            }
            Button {
                Layout.fillWidth: true
                text: AppStrings.signIn
                onClicked: Session.leaveGuestMode()
            }
        }
    }
}
