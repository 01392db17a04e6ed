import QtQuick
import Halcyrene

// The frame of the four main sections until the full shell is built: a plain rail with
// one entry per branch beside the current branch's pages. Each branch keeps its own page
// stack; switching shows another stack at once.
Item {
    id: shell

    readonly property var items: [
        {name: "navHome", label: AppStrings.navHome},
        {name: "navLocations", label: AppStrings.navLocations},
        {name: "navSettings", label: AppStrings.navSettings},
        {name: "navSpeedTest", label: AppStrings.speedTestTitle}
    ]

    Rectangle {
        id: rail

        width: 120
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

                delegate: HcButton {
                    required property var modelData
                    required property int index

                    objectName: modelData.name
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: parent.width - 12
                    flat: true
                    font.pixelSize: HcTheme.bodySmall
                    text: modelData.label
                    opacity: Router.currentBranch === index ? 1 : 0.6
                    // A second tap on the current section leaves its sub-pages.
                    onClicked: Router.goBranch(index, Router.currentBranch === index)
                }
            }
        }
    }

    Item {
        anchors.left: rail.right
        anchors.right: parent.right
        anchors.top: parent.top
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
}
