import QtQuick
import QtQuick.Layouts
import Halcyrene

// The code part of a code form (the verify screen, the account's sheet): the six-digit
// field, the error and information lines, "Confirm", the resend button with its wait,
// and the spam hint. `form` is the form's controller.
ColumnLayout {
    id: entry

    required property var form
    property bool fieldEnabled: true

    spacing: 12

    function focusField() {
        codeField.forceActiveFocus()
    }

    HcTextField {
        id: codeField

        objectName: "codeField"
        Layout.fillWidth: true
        font.pixelSize: HcTheme.titleMedium
        font.letterSpacing: 6
        placeholderText: AppStrings.codeFieldLabel
        text: entry.form.code
        maximumLength: 6
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegularExpressionValidator {
            regularExpression: /[0-9]{0,6}/
        }
        enabled: entry.fieldEnabled && !entry.form.busy
        hasError: entry.form.errorText.length > 0
        onTextEdited: entry.form.code = text
        onAccepted: entry.form.confirm()
    }
    FormError {
        objectName: "codeError"
        text: entry.form.errorText
    }
    Text {
        objectName: "codeInfo"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: text.length > 0
        text: entry.form.infoText
        color: HcTheme.accent
        font.pixelSize: HcTheme.bodySmall
    }
    BusyButton {
        buttonName: "confirmButton"
        text: AppStrings.confirmAction
        busy: entry.form.busy
        enabled: entry.fieldEnabled && entry.form.code.length === 6
        onClicked: entry.form.confirm()
    }
    HcButton {
        objectName: "resendButton"
        Layout.alignment: Qt.AlignHCenter
        flat: true
        enabled: !entry.form.busy && entry.form.secondsLeft === 0
        text: entry.form.secondsLeft > 0
              ? AppStrings.fill(AppStrings.resendCountdown, {s: entry.form.secondsLeft})
              : AppStrings.resendCodeAction
        onClicked: entry.form.resend()
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: AppStrings.checkSpam
        color: HcTheme.textDim
        font.pixelSize: HcTheme.bodySmall
    }
}
