import QtQuick
import QtQuick.Layouts
import Halcyrene

// Sign-in: e-mail and password, the way to a new account or a reset, and guest use.
// After success the session's phase change moves the user on.
AuthPage {
    id: screen

    Component.onCompleted: {
        LoginController.open()
        notice.text = LoginController.takeForcedLogoutNotice()
        emailField.forceActiveFocus()
    }
    Component.onDestruction: LoginController.close()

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
        id: emailField

        objectName: "emailField"
        Layout.fillWidth: true
        placeholderText: AppStrings.emailLabel
        text: LoginController.email
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        enabled: !LoginController.busy
        hasError: LoginController.errorText.length > 0
        onTextEdited: LoginController.email = text
        onAccepted: passwordField.forceActiveFocus()
    }
    HcTextField {
        id: passwordField

        objectName: "passwordField"
        Layout.fillWidth: true
        placeholderText: AppStrings.passwordLabel
        text: LoginController.password
        echoMode: TextInput.Password
        passwordCharacter: "•"
        enabled: !LoginController.busy
        hasError: LoginController.errorText.length > 0
        onTextEdited: LoginController.password = text
        onAccepted: LoginController.submit()
    }
    BusyButton {
        buttonName: "signInButton"
        text: AppStrings.signIn
        busy: LoginController.busy
        onClicked: LoginController.submit()
    }
    FormError {
        objectName: "signInError"
        text: LoginController.errorText
    }
    HcButton {
        objectName: "errorOwnLinkButton"
        Layout.alignment: Qt.AlignHCenter
        flat: true
        visible: LoginController.errorText.length > 0
        text: AppStrings.continueWithOwnLink
        onClicked: Session.useOwnLinks()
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
        spacing: 0

        Text {
            id: noAccount

            text: AppStrings.noAccount
            color: HcTheme.textDim
            font.pixelSize: HcTheme.bodySmall
        }
        LinkText {
            objectName: "createAccountButton"
            anchors.baseline: noAccount.baseline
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
