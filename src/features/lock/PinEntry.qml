import QtQuick
import Halcyrene

// The PIN pad of the screens that check a PIN: the dots, the message under them (or the
// countdown while wrong PINs make the next try wait), the keypad and, for a PIN whose
// length is not known, "Continue".
Column {
    id: pad

    required property PinEntryModel entry

    spacing: 16

    PinDots {
        objectName: "pinDots"
        anchors.horizontalCenter: parent.horizontalCenter
        filled: pad.entry.filled
        total: pad.entry.total
        error: pad.entry.error.length > 0
    }

    Text {
        objectName: "pinMessage"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, 320)
        height: Math.max(implicitHeight, 20)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: pad.entry.waiting ? pad.entry.waitText : pad.entry.error
        color: pad.entry.waiting ? HcTheme.warning : "#E57373"
        font.pixelSize: HcTheme.bodySmall
    }

    PinKeypad {
        objectName: "pinKeypad"
        anchors.horizontalCenter: parent.horizontalCenter
        enabled: !pad.entry.busy && !pad.entry.waiting
        onDigit: digit => pad.entry.digit(digit)
        onBackspace: pad.entry.backspace()
    }

    HcButton {
        objectName: "pinContinue"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: pad.entry.showContinue
        enabled: pad.entry.canContinue
        focusPolicy: Qt.NoFocus
        text: AppStrings.continueButton
        onClicked: pad.entry.submit()
    }
}
