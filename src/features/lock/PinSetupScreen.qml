import QtQuick
import Halcyrene

// The new-PIN page over the window. When it may not be left, back is refused too.
Item {
    id: page

    required property PinSetupModel model

    // The model's start() this page belongs to.
    property int round: -1

    focus: true
    Keys.onEscapePressed: event => {
        if (page.model && page.model.dismissible)
            page.model.dismiss()
        event.accepted = true
    }
    Keys.onBackPressed: event => {
        if (page.model && page.model.dismissible)
            page.model.dismiss()
        event.accepted = true
    }
    // Closed under it (a change of the session): the caller gets its answer all the same.
    Component.onCompleted: round = page.model.round
    Component.onDestruction: if (page.model) page.model.pageGone(round)

    Rectangle {
        anchors.fill: parent
        color: "#0B1020"
    }
    OceanBackground {
        anchors.fill: parent
    }
    PinSetupView {
        anchors.fill: parent
        model: page.model
    }
}
