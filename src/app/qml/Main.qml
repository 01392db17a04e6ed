import QtQuick
import QtQuick.Controls
import Halcyrene

// The window shows what the router describes: the routed pages, and above them the pages
// pushed over the routes (PIN screens, sheets).
ApplicationWindow {
    id: window

    width: 1120
    height: 720
    minimumWidth: 380
    minimumHeight: 560
    visible: true
    title: "HALCYRENE"
    color: HcTheme.background
    font.family: HcTheme.fontFamily
    font.pixelSize: HcTheme.body

    RouteStack {
        objectName: "rootNavigator"
        anchors.fill: parent
        pages: Router.rootPages
    }

    RouteStack {
        objectName: "rootPages"
        anchors.fill: parent
        pages: Router.overlayPages
    }
}
