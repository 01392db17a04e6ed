import QtQuick
import QtQuick.Layouts
import Halcyrene

// A new account: e-mail and password. Core may sign it in at once or want the address
// confirmed first, which leads to the code screen.
AuthPage {
    id: screen

    backFallback: "/login"

    Component.onCompleted: {
        RegisterController.open()
        emailField.forceActiveFocus()
    }
    Component.onDestruction: RegisterController.close()

    Text {
        objectName: "screenTitle"
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        horizontalAlignment: Text.AlignHCenter
        text: AppStrings.createAccount
        color: HcTheme.text
        font.family: HcTheme.displayFontFamily
        font.pixelSize: HcTheme.headlineMedium
        font.weight: Font.DemiBold
    }
    HcTextField {
        id: emailField

        objectName: "emailField"
        Layout.fillWidth: true
        placeholderText: AppStrings.emailLabel
        text: RegisterController.email
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        enabled: !RegisterController.busy
        hasError: RegisterController.errorText.length > 0
        onTextEdited: RegisterController.email = text
        onAccepted: passwordField.forceActiveFocus()
    }
    HcTextField {
        id: passwordField

        objectName: "passwordField"
        Layout.fillWidth: true
        placeholderText: AppStrings.passwordLabel
        text: RegisterController.password
        echoMode: TextInput.Password
        passwordCharacter: "•"
        enabled: !RegisterController.busy
        hasError: RegisterController.errorText.length > 0
        onTextEdited: RegisterController.password = text
        onAccepted: RegisterController.submit()
    }
    BusyButton {
        buttonName: "registerButton"
        text: AppStrings.createAccount
        busy: RegisterController.busy
        onClicked: RegisterController.submit()
    }
    FormError {
        objectName: "registerError"
        text: RegisterController.errorText
    }
    HcButton {
        objectName: "ownLinkButton"
        Layout.alignment: Qt.AlignHCenter
        flat: true
        visible: RegisterController.errorText.length > 0
        text: AppStrings.continueWithOwnLink
        onClicked: Session.useOwnLinks()
    }
}
