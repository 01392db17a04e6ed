import QtQuick
import QtQuick.Controls
import Halcyrene

// The lock over the whole window. A modal popup above every other one: nothing under it
// takes a click, a key or a shortcut while it shows, and it keeps the keyboard focus to
// itself (digits come from its keypad only). A new PIN asked for after a biometric check
// is typed here too.
Popup {
    id: lock

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    z: 1000
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    visible: LockController.locked
    Overlay.modal: Item {}

    onOpened: LockController.screenShown()

    background: Rectangle {
        color: "#0B1020"
    }

    contentItem: LockContent {}
}
