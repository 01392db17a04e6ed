import QtQuick
import QtQuick.Layouts
import Halcyrene

// A password reset by e-mail; the address typed on the sign-in screen is filled in.
AuthPage {
    id: screen

    backFallback: "/login"

    Component.onCompleted: {
        ForgotPasswordController.openWith(LoginController.email)
        emailField.forceActiveFocus()
    }
    Component.onDestruction: ForgotPasswordController.close()

    Text {
        objectName: "screenTitle"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: AppStrings.forgotPasswordLink
        color: HcTheme.text
        font.family: HcTheme.displayFontFamily
        font.pixelSize: HcTheme.headlineMedium
        font.weight: Font.DemiBold
    }
    Text {
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: AppStrings.forgotPasswordHint
        color: HcTheme.textDim
        font.pixelSize: HcTheme.bodySmall
    }
    HcTextField {
        id: emailField

        objectName: "emailField"
        Layout.fillWidth: true
        placeholderText: AppStrings.emailLabel
        text: ForgotPasswordController.email
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        enabled: !ForgotPasswordController.busy && !ForgotPasswordController.sent
        hasError: ForgotPasswordController.errorText.length > 0
        onTextEdited: ForgotPasswordController.email = text
        onAccepted: ForgotPasswordController.submit()
    }
    BusyButton {
        buttonName: "sendButton"
        text: AppStrings.sendAction
        busy: ForgotPasswordController.busy
        enabled: !ForgotPasswordController.sent
        onClicked: ForgotPasswordController.submit()
    }
    FormError {
        objectName: "resetError"
        text: ForgotPasswordController.errorText
    }
    Text {
        objectName: "resetSentLine"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: ForgotPasswordController.sent
        text: AppStrings.checkEmailToContinue
        color: HcTheme.accent
        font.pixelSize: HcTheme.body
    }
}
