import QtQuick
import QtQuick.Controls
import Halcyrene

// A filled text field: surface colour, a quiet border that turns accent when focused.
TextField {
    id: field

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
        border.width: field.activeFocus ? 1.2 : 1
        border.color: field.activeFocus ? HcTheme.accent : HcTheme.divider
    }
}
