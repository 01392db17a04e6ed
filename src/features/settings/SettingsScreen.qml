pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Halcyrene

// The settings branch: one card per detail screen.
Item {
    id: screen

    readonly property bool wide: Window.width >= 820
    readonly property var rows: [
        {name: "accountRow", label: AppStrings.accountTitle, location: "/settings/account"},
        {name: "connectionRow", label: AppStrings.connectionTitle, location: "/settings/connection"},
        {name: "securityRow", label: AppStrings.securityTitle, location: "/settings/security"},
        {name: "notificationsRow", label: AppStrings.notificationsTitle, location: "/settings/notifications"},
        {name: "personalizationRow", label: AppStrings.personalizationTitle, location: "/settings/personalization"},
        {name: "supportRow", label: AppStrings.supportTitle, location: "/settings/support"},
        {name: "updatesRow", label: AppStrings.updatesTitle, location: "/settings/updates"},
        {name: "aboutRow", label: AppStrings.aboutTitle, location: "/settings/about"}
    ]

    OceanBackground {
        anchors.fill: parent
    }

    Flickable {
        anchors.fill: parent
        anchors.bottomMargin: screen.wide ? 0 : 80
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column

            y: 24
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width - 32, screen.wide ? 640 : 560)
            spacing: 10

            Text {
                objectName: "screenTitle"
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                text: AppStrings.settingsTitle
                color: HcTheme.text
                font.family: HcTheme.displayFontFamily
                font.pixelSize: HcTheme.headlineMedium
                font.weight: Font.DemiBold
            }
            Repeater {
                model: screen.rows

                delegate: MenuCard {
                    required property var modelData

                    objectName: modelData.name
                    text: modelData.label
                    onClicked: Router.push(modelData.location)
                }
            }
        }
    }
}
