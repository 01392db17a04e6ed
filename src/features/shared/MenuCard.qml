import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halcyrene

// A card that leads somewhere: a title, an optional second line, and a chevron.
AbstractButton {
    id: card

    property string subtitle
    property color subtitleColor: HcTheme.textDim
    // Shown before the chevron (a current value, a dot).
    property string trailing

    Layout.fillWidth: true
    implicitHeight: Math.max(60, contentItem.implicitHeight + 28)
    hoverEnabled: true

    background: Rectangle {
        radius: 16
        color: Qt.rgba(HcTheme.surface.r, HcTheme.surface.g, HcTheme.surface.b, 0.82)
        border.width: 1
        border.color: HcTheme.divider

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: HcTheme.accent
            opacity: card.pressed ? 0.10 : card.hovered ? 0.05 : 0
        }
    }

    contentItem: RowLayout {
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            spacing: 2

            Text {
                Layout.fillWidth: true
                text: card.text
                elide: Text.ElideRight
                color: HcTheme.text
                font.pixelSize: HcTheme.body
                font.weight: Font.Medium
            }
            Text {
                objectName: "subtitle"
                Layout.fillWidth: true
                visible: text.length > 0
                text: card.subtitle
                elide: Text.ElideRight
                color: card.subtitleColor
                font.pixelSize: HcTheme.bodySmall
            }
        }
        Text {
            visible: text.length > 0
            text: card.trailing
            color: HcTheme.textDim
            font.pixelSize: HcTheme.bodySmall
        }
        Text {
            Layout.rightMargin: 16
            text: "›"
            color: HcTheme.textDim
            font.pixelSize: HcTheme.titleMedium
        }
    }
}
