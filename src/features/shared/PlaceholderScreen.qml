import QtQuick
import Halcyrene

// Stands for a screen that is not built yet: its title and, where the screen will have
// one, the back arrow.
Item {
    id: screen

    // The AppStrings key of the title.
    property string titleKey
    // Where back goes when there is nothing to go back to; empty: no back arrow.
    property string backFallback

    OceanBackground {
        anchors.fill: parent
    }

    BackButton {
        objectName: "backButton"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 12
        visible: screen.backFallback.length > 0
        onClicked: Router.safePop(screen.backFallback)
    }

    Text {
        objectName: "screenTitle"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: AppStrings[screen.titleKey] ?? ""
        color: HcTheme.text
        font.pixelSize: HcTheme.headlineMedium
        font.weight: Font.DemiBold
    }
}
