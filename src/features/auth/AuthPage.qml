import QtQuick
import QtQuick.Layouts
import Halcyrene

// The frame of the sign-in screens: the ocean, an optional back arrow, and the content
// in a centred column.
Item {
    id: page

    // Where back goes when there is nothing to go back to; empty: no back arrow.
    property string backFallback
    property real columnWidth: 360
    default property alias content: column.data

    OceanBackground {
        anchors.fill: parent
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 96)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column

            anchors.centerIn: parent
            width: Math.min(page.width - 48, page.columnWidth)
            spacing: 14
        }
    }

    BackButton {
        objectName: "backButton"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 12
        visible: page.backFallback.length > 0
        onClicked: Router.safePop(page.backFallback)
    }
}
