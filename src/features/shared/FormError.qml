import QtQuick
import QtQuick.Layouts
import Halcyrene

// The one line a form shows for a failure.
Text {
    Layout.fillWidth: true
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
    color: HcTheme.error
    font.pixelSize: HcTheme.bodySmall
    visible: text.length > 0
}
