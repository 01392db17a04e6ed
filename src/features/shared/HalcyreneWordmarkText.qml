import QtQuick
import Halcyrene

// The product name in the wordmark's typeface, at a font size.
Text {
    property real fontSize: 16

    text: "HALCYRENE"
    color: HcTheme.text
    font.family: HcTheme.wordmarkFontFamily
    font.pixelSize: fontSize
    font.weight: Font.Normal
    font.letterSpacing: 1.2
    maximumLineCount: 1
    wrapMode: Text.NoWrap
    clip: true
}
