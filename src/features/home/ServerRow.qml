import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halcyrene

// One row of the location list: a location (flag or marker, name, latency, a check when
// current; offline rows dimmed and inert) or the heading of a group of own servers with
// its refresh and remove actions.
AbstractButton {
    id: serverRow

    // {id, name, code, latency, online, current, isAuto, custom, groupId, header, refreshable}
    property var row: ({})

    readonly property bool header: row.header === true
    readonly property bool current: row.current === true

    signal chosen(string id)
    signal removeGroup(string id)

    objectName: header ? "groupRow_" + row.id : "serverRow_" + row.id
    implicitHeight: header ? 40 : 48
    enabled: header || row.online === true
    opacity: header || row.online ? 1 : 0.4
    hoverEnabled: !header
    Accessible.name: row.name ?? ""
    onClicked: if (!header) serverRow.chosen(row.id)

    background: Rectangle {
        radius: 12
        color: serverRow.current ? Qt.rgba(HcTheme.accent.r, HcTheme.accent.g, HcTheme.accent.b, 0.08)
                           : serverRow.hovered ? Qt.rgba(HcTheme.accent.r, HcTheme.accent.g, HcTheme.accent.b, 0.05)
                                         : "transparent"

        Behavior on color {
            ColorAnimation { duration: 200 }
        }
    }

    contentItem: RowLayout {
        spacing: 12

        Item {
            Layout.leftMargin: 12
            implicitWidth: 26
            implicitHeight: 20
            visible: !serverRow.header

            Text {
                anchors.centerIn: parent
                visible: serverRow.row.isAuto === true
                text: "●"
                color: HcTheme.accent
                font.pixelSize: 12
            }
            FlagIcon {
                anchors.fill: parent
                visible: serverRow.row.isAuto !== true && (serverRow.row.code ?? "").length > 0
                code: serverRow.row.code ?? ""
            }
            Text {
                anchors.centerIn: parent
                visible: serverRow.row.isAuto !== true && (serverRow.row.code ?? "").length === 0
                text: "🔗"
                color: HcTheme.textDim
                font.pixelSize: 12
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: serverRow.header ? 12 : 0
            text: serverRow.row.name ?? ""
            color: serverRow.header ? HcTheme.textDim : HcTheme.text
            font.pixelSize: serverRow.header ? HcTheme.bodySmall : HcTheme.body
            font.weight: serverRow.header ? Font.DemiBold : Font.Normal
            font.letterSpacing: serverRow.header ? 1 : 0
            elide: Text.ElideRight
        }
        Text {
            visible: !serverRow.header && serverRow.row.latency !== undefined && serverRow.row.latency !== null
            text: (serverRow.row.latency ?? "") + " ms"
            color: HcTheme.textDim
            font.pixelSize: HcTheme.bodySmall
        }
        Text {
            Layout.rightMargin: 12
            visible: serverRow.current
            text: "✓"
            color: HcTheme.accent
            font.pixelSize: HcTheme.body
            font.weight: Font.Bold
        }
        HcButton {
            objectName: "refreshGroup_" + serverRow.row.id
            visible: serverRow.header && serverRow.row.refreshable === true
            flat: true
            font.pixelSize: HcTheme.bodySmall
            text: AppStrings.refreshServersAction
            onClicked: HomeController.refreshGroup(serverRow.row.id)
        }
        HcButton {
            objectName: "removeGroup_" + serverRow.row.id
            Layout.rightMargin: 4
            visible: serverRow.header
            flat: true
            font.pixelSize: HcTheme.bodySmall
            text: AppStrings.removeAction
            onClicked: serverRow.removeGroup(serverRow.row.id)
        }
    }
}
