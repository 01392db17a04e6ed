pragma ComponentBehavior: Bound

import QtQuick
import Halcyrene

// The frame of the four main sections until the full shell is built: a plain rail with
// one entry per branch beside the current branch's pages on wide windows, a floating bar
// below them on narrow ones. Each branch keeps its own page stack; switching shows
// another stack at once.
Item {
    id: shell

    readonly property bool wide: width >= 820

    readonly property var items: [
        {name: "navHome", label: AppStrings.navHome},
        {name: "navLocations", label: AppStrings.navLocations},
        {name: "navSettings", label: AppStrings.navSettings},
        {name: "navSpeedTest", label: AppStrings.speedTestTitle}
    ]

    component NavEntry: HcButton {
        required property var modelData
        required property int index

        objectName: modelData.name
        flat: true
        font.pixelSize: HcTheme.bodySmall
        text: modelData.label
        opacity: Router.currentBranch === index ? 1 : 0.6
        // A second tap on the current section leaves its sub-pages.
        onClicked: Router.goBranch(index, Router.currentBranch === index)
    }

    Rectangle {
        id: rail

        visible: shell.wide
        width: visible ? 120 : 0
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        color: HcTheme.surface

        Column {
            anchors.top: parent.top
            anchors.topMargin: 16
            width: parent.width
            spacing: 6

            HalcyreneMark {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 28
            }
            Item { width: 1; height: 12 }
            Repeater {
                model: shell.items

                delegate: NavEntry {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: parent.width - 12
                }
            }
        }
    }

    Item {
        anchors.left: rail.right
        anchors.right: parent.right
        anchors.top: parent.top
        // On narrow windows the pages run on under the floating bar and leave room for it.
        anchors.bottom: parent.bottom

        Repeater {
            model: 4

            delegate: RouteStack {
                required property int index

                objectName: "branch" + index
                anchors.fill: parent
                visible: Router.currentBranch === index
                pages: Router.branchPages[index]
            }
        }
    }

    Rectangle {
        id: bottomBar

        visible: !shell.wide
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        width: Math.min(parent.width - 24, 520)
        height: 56
        radius: 28
        color: HcTheme.surface

        Row {
            anchors.fill: parent
            anchors.margins: 4

            Repeater {
                model: shell.items

                delegate: NavEntry {
                    width: parent.width / shell.items.length
                    height: parent.height
                }
            }
        }
    }
}
