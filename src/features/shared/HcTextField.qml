import QtQuick
import QtQuick.Controls
import Halcyrene

// A filled text field: surface colour, a quiet border that turns accent when focused
// and red while the form shows an error.
TextField {
    id: field

    property bool hasError: false

    implicitHeight: 48
    leftPadding: 14
    rightPadding: 14
    color: HcTheme.text
    placeholderTextColor: HcTheme.textDim
    selectionColor: HcTheme.accent
    selectedTextColor: HcTheme.onAccent
    font.pixelSize: HcTheme.body

    background: Rectangle {
        radius: 12
        color: HcTheme.surface
        border.width: field.activeFocus || field.hasError ? 1.2 : 1
        border.color: field.hasError ? HcTheme.error : field.activeFocus ? HcTheme.accent : HcTheme.divider
    }
}
