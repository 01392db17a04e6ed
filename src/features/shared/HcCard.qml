import QtQuick
import QtQuick.Layouts
import Halcyrene

// The card that holds most content: the surface at 82 %, corners of 18 px, a 1-px border
// in the given colour (else the app accent) at 28 %, or the divider when there is no
// colour at all. Children stack in a column. With `tappable`, it lights up under the
// pointer and emits tapped().
Rectangle {
    id: card

    property color borderColor: "transparent"
    property bool tappable: false
    property real padding: 16
    default property alias content: column.data

    readonly property color edge: borderColor.a > 0 ? borderColor : AppWaves.hasAccent ? AppWaves.accent : "transparent"

    signal tapped()

    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: column.implicitHeight + 2 * padding
    radius: 18
    color: Qt.rgba(HcTheme.surface.r, HcTheme.surface.g, HcTheme.surface.b, 0.82)
    border.width: 1
    border.color: edge.a > 0 ? Qt.rgba(edge.r, edge.g, edge.b, 0.28) : HcTheme.divider

    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: HcTheme.accent
        visible: card.tappable
        opacity: tap.pressed ? 0.12 : hover.hovered ? 0.07 : 0
    }

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: card.padding
        spacing: 4
    }

    HoverHandler {
        id: hover

        enabled: card.tappable
    }

    TapHandler {
        id: tap

        enabled: card.tappable
        onTapped: card.tapped()
    }
}
