import QtQuick
import QtQuick.Layouts
import Halcyrene

// Sign-in: e-mail and password, the way to a new account or a reset, and guest use.
// After success the session's phase change moves the user on.
Item {
    id: screen

    Component.onCompleted: notice.text = LoginController.takeForcedLogoutNotice()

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
        HalcyreneWordmark {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            Layout.bottomMargin: 10
            height: 14
        }
        Text {
            id: notice

            objectName: "forcedLogoutNotice"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: HcTheme.warning
            font.pixelSize: HcTheme.bodySmall
            visible: text.length > 0
        }
        HcTextField {
            objectName: "emailField"
            Layout.fillWidth: true
            placeholderText: AppStrings.emailLabel
            text: LoginController.email
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            enabled: !LoginController.busy
            onTextEdited: LoginController.email = text
        }
        HcTextField {
            objectName: "passwordField"
            Layout.fillWidth: true
            placeholderText: AppStrings.passwordLabel
            text: LoginController.password
            echoMode: TextInput.Password
            passwordCharacter: "•"
            enabled: !LoginController.busy
            onTextEdited: LoginController.password = text
            onAccepted: LoginController.submit()
        }
        HcButton {
            objectName: "signInButton"
            Layout.fillWidth: true
            text: AppStrings.signIn
            enabled: !LoginController.busy
            visible: !LoginController.busy
            onClicked: LoginController.submit()
        }
        HcSpinner {
            objectName: "signInProgress"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 13
            Layout.bottomMargin: 13
            visible: LoginController.busy
        }
        Text {
            objectName: "signInError"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: LoginController.errorText
            color: HcTheme.error
            font.pixelSize: HcTheme.bodySmall
            visible: text.length > 0
        }
        HcButton {
            objectName: "forgotPasswordButton"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: AppStrings.forgotPasswordLink
            onClicked: Router.push("/forgot")
        }
        Row {
            Layout.alignment: Qt.AlignHCenter

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: AppStrings.noAccount
                color: HcTheme.textDim
                font.pixelSize: HcTheme.bodySmall
            }
            HcButton {
                objectName: "createAccountButton"
                flat: true
                leftPadding: 0
                text: AppStrings.createAccount
                onClicked: Router.push("/register")
            }
        }
        HcButton {
            objectName: "ownLinkButton"
            Layout.fillWidth: true
            Layout.topMargin: 8
            outlined: true
            text: AppStrings.continueWithOwnLink
            onClicked: Session.useOwnLinks()
        }
    }
}
