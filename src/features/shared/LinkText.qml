import QtQuick
import Halcyrene

// A tappable word in running text, in the accent, on the line's own baseline.
Text {
    id: link

    signal clicked

    color: HcTheme.accent
    font.pixelSize: HcTheme.bodySmall
    font.weight: Font.DemiBold
    font.underline: hover.hovered

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: link.clicked()
    }
}
