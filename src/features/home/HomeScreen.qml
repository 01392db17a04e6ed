import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Halcyrene

// The home screen: toolbar, the current location, the connect button, the status block
// (or the wall), the subscription card and the list of locations. Two columns from
// 820 px up, one scrolling column below. Everything it shows and does is HomeController's.
Item {
    id: screen

    // The desktop form from a window 820 px wide.
    readonly property bool wide: Window.width >= 820

    OceanBackground {
        anchors.fill: parent
        lines: 5
    }

    Loader {
        objectName: screen.wide ? "homeWide" : "homeNarrow"
        anchors.fill: parent
        sourceComponent: screen.wide ? wideLayout : narrowLayout
    }

    Component {
        id: wideLayout

        ColumnLayout {
            id: wideRoot

            readonly property real buttonGap: Math.max(20, Math.min(56, height * 0.06))

            spacing: 0

            Toolbar {
                Layout.fillWidth: true
                Layout.topMargin: 12
                Layout.leftMargin: 20
                Layout.rightMargin: 20
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                Item {
                    Layout.fillHeight: true
                    Layout.preferredWidth: 5
                    Layout.fillWidth: true

                    ColumnLayout {
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: parent.top
                        anchors.topMargin: 24
                        width: Math.min(parent.width - 48, 360)
                        spacing: 0

                        LocationHeader {
                            Layout.fillWidth: true
                        }
                        HomeConnectButton {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.topMargin: wideRoot.buttonGap
                            Layout.bottomMargin: wideRoot.buttonGap
                        }
                        StatusBlock {
                            Layout.fillWidth: true
                        }
                        SubscriptionCard {
                            Layout.fillWidth: true
                            Layout.topMargin: wideRoot.buttonGap
                        }
                    }
                }
                Rectangle {
                    Layout.fillHeight: true
                    Layout.topMargin: 24
                    Layout.bottomMargin: 24
                    implicitWidth: 1
                    color: HcTheme.divider
                }
                Item {
                    Layout.fillHeight: true
                    Layout.preferredWidth: 6
                    Layout.fillWidth: true

                    ColumnLayout {
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        anchors.topMargin: 24
                        width: Math.min(parent.width - 48, 640)
                        spacing: 12

                        ListHeading {
                            Layout.fillWidth: true
                        }
                        ScrollView {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            contentWidth: availableWidth

                            ServerList {
                                width: parent.width
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: narrowLayout

        ScrollView {
            id: scroll

            // The gaps grow with the height: 4 % above the toolbar, 6 % around the button and card.
            readonly property real topGap: Math.max(8, Math.min(28, height * 0.04))
            readonly property real buttonGap: Math.max(20, Math.min(56, height * 0.06))

            objectName: "homeScroll"
            contentWidth: availableWidth

            Item {
                width: scroll.availableWidth
                implicitHeight: column.implicitHeight + scroll.topGap + 96

                ColumnLayout {
                    id: column

                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    anchors.topMargin: scroll.topGap
                    width: Math.min(parent.width - 32, 560)
                    spacing: 0

                    Toolbar {
                        Layout.fillWidth: true
                    }
                    LocationHeader {
                        Layout.fillWidth: true
                        Layout.topMargin: scroll.buttonGap / 2
                    }
                    HomeConnectButton {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: scroll.buttonGap
                        Layout.bottomMargin: scroll.buttonGap
                    }
                    StatusBlock {
                        Layout.fillWidth: true
                    }
                    SubscriptionCard {
                        Layout.fillWidth: true
                        Layout.topMargin: scroll.buttonGap
                        Layout.bottomMargin: scroll.buttonGap
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.bottomMargin: 16
                        implicitHeight: 1
                        color: HcTheme.divider
                    }
                    ListHeading {
                        Layout.fillWidth: true
                        Layout.bottomMargin: 12
                    }
                    ServerList {
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }

    component Toolbar: Item {
        implicitHeight: 44

        HalcyreneWordmarkText {
            anchors.centerIn: parent
            fontSize: 15
        }

        Rectangle {
            objectName: "demoMarker"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            visible: HomeController.demo
            implicitWidth: demoText.implicitWidth + 16
            implicitHeight: 24
            radius: 12
            color: Qt.rgba(HcTheme.warning.r, HcTheme.warning.g, HcTheme.warning.b, 0.16)
            border.width: 1
            border.color: HcTheme.warning

            Text {
                id: demoText

                anchors.centerIn: parent
                text: AppStrings.demoEngineNotice
                color: HcTheme.warning
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }

        Rectangle {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: tools.implicitWidth + 8
            implicitHeight: 40
            radius: 20
            color: Qt.rgba(HcTheme.surface.r, HcTheme.surface.g, HcTheme.surface.b, 0.7)
            border.width: 1
            border.color: HcTheme.divider

            Row {
                id: tools

                anchors.centerIn: parent
                spacing: 2

                ToolIcon {
                    objectName: "refreshButton"
                    tip: AppStrings.refreshServersAction
                    icon_: "refresh"
                    onClicked: HomeController.refresh()
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: 18
                    color: HcTheme.divider
                }
                ToolIcon {
                    objectName: "restartButton"
                    tip: AppStrings.restartAction
                    icon_: "power"
                    enabled: HomeController.restartEnabled
                    onClicked: HomeController.restart()
                }
            }
        }
    }

    // A round icon button of the toolbar; the icon turns once when pressed.
    component ToolIcon: AbstractButton {
        id: tool

        property string tip
        property string icon_

        implicitWidth: 34
        implicitHeight: 34
        hoverEnabled: true
        opacity: enabled ? 1 : 0.35
        Accessible.name: tip
        ToolTip.visible: hovered && tip.length > 0
        ToolTip.text: tip
        ToolTip.delay: 500
        onClicked: turn.restart()

        background: Rectangle {
            radius: width / 2
            color: HcTheme.accent
            opacity: tool.pressed ? 0.12 : tool.hovered ? 0.07 : 0
        }
        contentItem: Item {}

        Shape {
            anchors.fill: parent

            RotationAnimator on rotation {
                id: turn

                from: 0
                to: 360
                duration: 600
                easing.type: Easing.OutCubic
                running: false
            }

            ShapePath {
                strokeColor: HcTheme.text
                strokeWidth: 1.8
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                startX: tool.icon_ === "power" ? 12.2 : 23
                startY: tool.icon_ === "power" ? 11.5 : 12

                PathArc {
                    x: tool.icon_ === "power" ? 21.8 : 11
                    y: tool.icon_ === "power" ? 11.5 : 12
                    radiusX: 7
                    radiusY: 7
                    useLargeArc: true
                    direction: tool.icon_ === "power" ? PathArc.Counterclockwise : PathArc.Clockwise
                }
            }
            ShapePath {
                strokeColor: HcTheme.text
                strokeWidth: 1.8
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                startX: tool.icon_ === "power" ? 17 : 23
                startY: tool.icon_ === "power" ? 8 : 7.5

                PathLine {
                    x: tool.icon_ === "power" ? 17 : 23
                    y: tool.icon_ === "power" ? 16 : 12
                }
                PathLine {
                    x: tool.icon_ === "power" ? 17 : 18.5
                    y: tool.icon_ === "power" ? 16 : 12
                }
            }
        }
    }

    component LocationHeader: AbstractButton {
        id: header

        objectName: "locationHeader"
        implicitHeight: headerColumn.implicitHeight
        hoverEnabled: true
        Accessible.name: HomeController.locationTitle
        onClicked: HomeController.openPicker()

        background: Item {}
        contentItem: Item {}

        ColumnLayout {
            id: headerColumn

            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 6

            Text {
                objectName: "locationKicker"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: HomeController.locationKicker
                color: HcTheme.textDim
                font.pixelSize: 11
                font.letterSpacing: 2.4
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                // A layout fills its column unless told otherwise; this row stays centred.
                Layout.fillWidth: false
                Layout.maximumWidth: headerColumn.width
                spacing: 10

                FlagIcon {
                    visible: !HomeController.locationIsAuto && HomeController.countryCode.length > 0
                    code: HomeController.countryCode
                    implicitWidth: 30
                    implicitHeight: 22
                }
                Text {
                    objectName: "locationTitle"
                    Layout.maximumWidth: headerColumn.width - 80
                    text: HomeController.locationTitle
                    color: HcTheme.text
                    font.pixelSize: HcTheme.headlineMedium
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Shape {
                    implicitWidth: 14
                    implicitHeight: 14
                    rotation: HomeController.pickerOpen ? 180 : 0

                    Behavior on rotation {
                        NumberAnimation { duration: 220; easing.type: Easing.OutCubic }
                    }

                    ShapePath {
                        strokeColor: AppWaves.hasAccent ? Qt.tint(HcTheme.textDim, Qt.rgba(AppWaves.accent.r, AppWaves.accent.g, AppWaves.accent.b, 0.5))
                                                        : HcTheme.textDim
                        strokeWidth: 1.8
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        joinStyle: ShapePath.RoundJoin
                        startX: 2; startY: 5
                        PathLine { x: 7; y: 10 }
                        PathLine { x: 12; y: 5 }
                    }
                }
            }
        }
    }

    component HomeConnectButton: ConnectButton {
        objectName: "connectButton"
        status: HomeController.status
        primary: HomeController.primaryColor
        secondary: HomeController.secondaryColor
        enabled: HomeController.buttonEnabled
        accessibleName: HomeController.buttonName
        onClicked: HomeController.press()
    }

    component StatusBlock: Item {
        implicitHeight: HomeController.wall === HomeBlock.Wall.skeleton ? skeleton.implicitHeight : copy.implicitHeight

        ColumnLayout {
            id: copy

            objectName: "statusBlock"
            anchors.left: parent.left
            anchors.right: parent.right
            visible: HomeController.wall !== HomeBlock.Wall.skeleton
            spacing: 8

            readonly property bool onWall: HomeController.wall !== HomeBlock.Wall.none

            Text {
                id: title

                objectName: "statusTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: HomeController.title
                color: HomeController.status === ConnectionStatus.ConnectionStatus.connected && AppWaves.hasAccent ? HcTheme.blend("#FFFFFFFF", AppWaves.accent, 0.16) : HcTheme.text
                font.family: copy.onWall ? HcTheme.fontFamily : HcTheme.displayFontFamily
                font.pixelSize: copy.onWall ? HcTheme.headlineMedium : HcTheme.headlineLarge
                font.weight: Font.DemiBold
                font.letterSpacing: copy.onWall ? 0 : -0.4

                // A new title fades in over the old one's place.
                onTextChanged: fade.restart()
                NumberAnimation on opacity {
                    id: fade

                    from: 0
                    to: 1
                    duration: 220
                    running: false
                }
            }
            Text {
                objectName: "statusSubtitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: text.length > 0
                text: HomeController.subtitle
                color: HcTheme.textDim
                font.pixelSize: HcTheme.body
            }
            HcButton {
                objectName: "statusAction"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: copy.onWall ? 8 : 0
                visible: HomeController.action !== HomeBlock.Action.none
                flat: !copy.onWall
                opacity: HomeController.action === HomeBlock.Action.cancel ? 0.7 : 1
                text: HomeController.actionText
                onClicked: HomeController.runAction()
            }
        }

        // The subscription's first answer is on its way.
        Column {
            id: skeleton

            objectName: "wallSkeleton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: HomeController.wall === HomeBlock.Wall.skeleton
            spacing: 12

            property real pulse

            SequentialAnimation on pulse {
                running: skeleton.visible
                loops: Animation.Infinite
                NumberAnimation { from: 0.05; to: 0.11; duration: 1100 }
                NumberAnimation { from: 0.11; to: 0.05; duration: 1100 }
            }

            SkeletonBar { barWidth: 220; barHeight: 26; pulse: skeleton.pulse }
            SkeletonBar { barWidth: 150; barHeight: 15; pulse: skeleton.pulse }
            SkeletonBar { barWidth: 168; barHeight: 44; pulse: skeleton.pulse }
        }
    }

    component SkeletonBar: Rectangle {
        property real barWidth
        property real barHeight
        property real pulse

        implicitWidth: barWidth
        implicitHeight: barHeight
        radius: barHeight / 2
        color: Qt.rgba(HcTheme.text.r, HcTheme.text.g, HcTheme.text.b, pulse)
    }

    component SubscriptionCard: HcCard {
        objectName: "subscriptionCard"
        tappable: HomeController.cardTappable
        onTapped: HomeController.guest ? HomeController.signInFromGuest() : HomeController.openSubscription()

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                Text {
                    objectName: "cardTitle"
                    Layout.fillWidth: true
                    text: HomeController.cardTitle
                    color: HomeController.cardSubtitle.length > 0 || HomeController.guest ? HcTheme.text : HcTheme.textDim
                    font.pixelSize: HcTheme.body
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "cardSubtitle"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: HomeController.cardSubtitle
                    color: HomeController.cardTone === 1 ? HcTheme.warning : HcTheme.textDim
                    font.pixelSize: HcTheme.bodySmall
                    wrapMode: Text.Wrap
                }
            }
            Text {
                visible: HomeController.guest
                text: "›"
                color: HcTheme.textDim
                font.pixelSize: 22
            }
        }
    }

    component ListHeading: Text {
        text: AppStrings.chooseLocationAction
        color: HcTheme.text
        font.pixelSize: HcTheme.titleMedium
        font.weight: Font.Medium
    }

    // A flat list of every location and own server until the sectioned list exists.
    component ServerList: Item {
        implicitHeight: HomeController.listLoading || HomeController.listError.length > 0 ? 80 : rowColumn.implicitHeight

        HcSpinner {
            anchors.centerIn: parent
            visible: HomeController.listLoading
        }
        Text {
            objectName: "listError"
            anchors.centerIn: parent
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: !HomeController.listLoading && text.length > 0
            text: HomeController.listError
            color: HcTheme.textDim
            font.pixelSize: HcTheme.body
        }
        Column {
            id: rowColumn

            objectName: "serverList"
            width: parent.width
            spacing: 2

            Repeater {
                model: HomeController.rows

                delegate: ServerRow {
                    required property var modelData

                    width: parent ? parent.width : 0
                    row: modelData
                    onChosen: id => HomeController.choose(id)
                    onRemoveGroup: id => HomeController.askRemoveGroup(id)
                }
            }
        }
    }

    // The location picker, plain: the same rows in a popup under the header (wide) or at
    // the bottom (narrow).
    Popup {
        id: picker

        objectName: "locationPicker"
        parent: Overlay.overlay
        x: screen.wide ? (parent.width - width) / 2 : 0
        y: screen.wide ? 96 : parent.height - height
        width: screen.wide ? Math.min(480, parent.width - 48) : parent.width
        height: Math.min(parent.height * (screen.wide ? 0.7 : 0.8), pickerColumn.implicitHeight + 32)
        padding: 16
        modal: true
        visible: HomeController.pickerOpen
        onClosed: HomeController.closePicker()

        background: Rectangle {
            radius: 18
            color: HcTheme.blend(HcTheme.surface, AppWaves.accent, 0.12)
            border.width: 1
            border.color: HcTheme.divider
        }

        ScrollView {
            anchors.fill: parent
            contentWidth: availableWidth

            Column {
                id: pickerColumn

                width: parent.width
                spacing: 2

                Repeater {
                    model: picker.visible ? HomeController.rows : []

                    delegate: ServerRow {
                        required property var modelData

                        width: parent ? parent.width : 0
                        row: modelData
                        onChosen: id => {
                            HomeController.choose(id)
                            HomeController.closePicker()
                        }
                        onRemoveGroup: id => {
                            HomeController.closePicker()
                            HomeController.askRemoveGroup(id)
                        }
                    }
                }
            }
        }
    }

    Dialog {
        id: removeDialog

        objectName: "removeServerDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(400, parent.width - 48)
        modal: true
        visible: HomeController.removingGroup.length > 0
        onClosed: HomeController.answerRemoveGroup(false)
        title: AppStrings.removeServerTitle
        padding: 20

        background: Rectangle {
            radius: 18
            color: HcTheme.surface
            border.width: 1
            border.color: HcTheme.divider
        }
        header: Text {
            leftPadding: 20
            rightPadding: 20
            topPadding: 20
            text: removeDialog.title
            color: HcTheme.text
            font.pixelSize: HcTheme.titleMedium
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        contentItem: Text {
            text: AppStrings.removeServerBody
            color: HcTheme.textDim
            font.pixelSize: HcTheme.body
            wrapMode: Text.Wrap
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            rightPadding: 12
            bottomPadding: 12
            spacing: 4

            HcButton {
                objectName: "removeConfirm"
                flat: true
                text: AppStrings.removeAction
                palette.buttonText: HcTheme.error
                onClicked: HomeController.answerRemoveGroup(true)
            }
            HcButton {
                flat: true
                text: AppStrings.cancelAction
                onClicked: HomeController.answerRemoveGroup(false)
            }
        }
    }

    // Sheets that come later: their title and a close button.
    Popup {
        id: sheetStub

        property string title

        objectName: "sheetStub"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(400, parent.width - 48)
        modal: true
        padding: 20

        background: Rectangle {
            radius: 18
            color: HcTheme.surface
            border.width: 1
            border.color: HcTheme.divider
        }
        ColumnLayout {
            anchors.fill: parent
            spacing: 16

            Text {
                Layout.fillWidth: true
                text: sheetStub.title
                color: HcTheme.text
                font.pixelSize: HcTheme.titleMedium
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            HcButton {
                Layout.alignment: Qt.AlignRight
                flat: true
                text: AppStrings.closeAction
                onClicked: sheetStub.close()
            }
        }
    }

    // Transient notices, two seconds each.
    Rectangle {
        id: notice

        objectName: "notice"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 96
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

            interval: 2000
        }
    }

    Connections {
        target: HomeController

        function onNotice(text) {
            noticeText.text = text
            noticeTimer.restart()
        }
        function onSheetRequested(name) {
            sheetStub.title = name === "addServer" ? AppStrings.addOwnLink : AppStrings.shareAction
            sheetStub.open()
        }
    }
}
