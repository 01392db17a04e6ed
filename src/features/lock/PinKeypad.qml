pragma ComponentBehavior: Bound

import QtQuick
import Halcyrene

// Keys 1–9, then a blank place, 0 and backspace, in rows of three.
Grid {
    id: keypad

    signal digit(string digit)
    signal backspace()

    columns: 3
    columnSpacing: 22
    rowSpacing: 14

    Repeater {
        model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "", "0", "⌫"]

        delegate: Item {
            id: place

            required property string modelData

            width: 72
            height: 72

            KeypadButton {
                id: key

                anchors.fill: parent
                visible: place.modelData.length > 0
                objectName: place.modelData === "⌫" ? "keyBackspace" : "key" + place.modelData
                text: place.modelData
                backspace: place.modelData === "⌫"
                onClicked: key.backspace ? keypad.backspace() : keypad.digit(place.modelData)
            }
        }
    }
}
