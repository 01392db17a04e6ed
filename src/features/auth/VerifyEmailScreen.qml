import QtQuick
import QtQuick.Layouts
import Halcyrene

// The six-digit code Core mailed after a sign-in or registration. The route gives the
// address and whether the code went out; a confirmed code signs the account in.
AuthPage {
    id: screen

    property string email
    property bool sent: true

    backFallback: "/login"

    Component.onCompleted: {
        VerifyEmailController.open(screen.email, screen.sent)
        entry.focusField()
    }
    Component.onDestruction: VerifyEmailController.close()

    Text {
        objectName: "screenTitle"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: AppStrings.confirmEmailTitle
        color: HcTheme.text
        font.family: HcTheme.displayFontFamily
        font.pixelSize: HcTheme.headlineMedium
        font.weight: Font.DemiBold
    }
    Text {
        objectName: "codeSentLine"
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: VerifyEmailController.sendFailed ? AppStrings.errorEmailSendFailed
                                               : AppStrings.fill(AppStrings.codeSentBody,
                                                                 {email: VerifyEmailController.email})
        color: VerifyEmailController.sendFailed ? HcTheme.warning : HcTheme.textDim
        font.pixelSize: HcTheme.bodySmall
    }
    CodeEntry {
        id: entry

        Layout.fillWidth: true
        form: VerifyEmailController
    }
}
