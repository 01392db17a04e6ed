import QtQuick
import Halcyrene

// The current PIN, before it may be changed or removed: the close button, "Enter PIN",
// the PIN pad and the same way out as the lock screen.
Item {
    id: page

    required property PinVerifyModel model

    // The model's start() this page belongs to.
    property int round: -1

    focus: true
    Keys.onEscapePressed: event => {
        if (page.model)
            page.model.close()
        event.accepted = true
    }
    Component.onCompleted: round = page.model.round
    Component.onDestruction: if (page.model) page.model.pageGone(round)

    Rectangle {
        anchors.fill: parent
        color: "#0B1020"
    }
    OceanBackground {
        anchors.fill: parent
    }

    CloseButton {
        objectName: "pinVerifyClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        enabled: page.model && !page.model.busy
        onClicked: page.model.close()
    }

    Flickable {
        anchors.fill: parent
        anchors.topMargin: 56
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 32)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column

            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(16, (parent.height - implicitHeight) / 2 - 28)
            width: Math.min(page.width - 48, 360)
            spacing: 20

            Text {
                objectName: "pinVerifyTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: AppStrings.enterPin
                color: HcTheme.text
                font.family: HcTheme.displayFontFamily
                font.pixelSize: HcTheme.headlineMedium
                font.weight: Font.DemiBold
            }
            PinEntry {
                anchors.horizontalCenter: parent.horizontalCenter
                entry: page.model.entry
            }
            HcButton {
                objectName: "pinVerifyLogOut"
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                focusPolicy: Qt.NoFocus
                enabled: !page.model.busy && !page.model.entry.busy
                text: AppStrings.troubleUnlocking
                onClicked: page.model.logOut()
            }
        }
    }
}
