import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Halcyrene

// The frame of every settings detail screen: the ocean, then a column at most 560 wide
// with a round back button and the title, and the body scrolling beneath. Below 820 px
// it leaves room for the bottom bar.
Item {
    id: scaffold

    property string title
    property string backFallback: "/settings"
    readonly property bool wide: Window.width >= 820
    default property alias body: bodyColumn.data
    // Messages that come and go, over the body.
    function showNotice(text) {
        noticeText.text = text
        noticeTimer.restart()
    }

    OceanBackground {
        anchors.fill: parent
    }

    ColumnLayout {
        id: frame

        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.bottomMargin: scaffold.wide ? 0 : 80
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 560)
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            spacing: 8

            BackButton {
                objectName: "backButton"
                onClicked: Router.safePop(scaffold.backFallback)
            }
            Text {
                objectName: "screenTitle"
                Layout.fillWidth: true
                text: scaffold.title
                elide: Text.ElideRight
                color: HcTheme.text
                font.family: HcTheme.displayFontFamily
                font.pixelSize: HcTheme.headlineMedium
                font.weight: Font.DemiBold
            }
        }

        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: bodyColumn.implicitHeight + 24
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            ColumnLayout {
                id: bodyColumn

                width: parent.width
                y: 8
                spacing: 12
            }
        }
    }

    Rectangle {
        objectName: "notice"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: scaffold.wide ? 32 : 96
        width: Math.min(noticeText.implicitWidth + 32, parent.width - 32)
        height: noticeText.implicitHeight + 24
        radius: 12
        color: HcTheme.surface
        border.width: 1
        border.color: HcTheme.divider
        visible: noticeTimer.running

        Text {
            id: noticeText

            objectName: "noticeText"
            anchors.centerIn: parent
            width: parent.width - 32
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: HcTheme.text
            font.pixelSize: HcTheme.body
        }
        Timer {
            id: noticeTimer

            interval: 2500
        }
    }
}
