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

    // Everything the window shows stays under the app lock: while it is locked this is
    // hidden and disabled (no focus, input or accessibility actions), and the lock screen,
    // a modal popup above every other one, covers the sheets and dialogs as well. New
    // content (the offline banner) goes in here.
    Item {
        objectName: "lockedContent"
        anchors.fill: parent
        visible: !AppLock.locked
        enabled: !AppLock.locked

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

    LockScreen {
    }

    // Asked once after the first sign-in on a computer with biometric unlock; it belongs
    // to the window, since the sign-in screen is gone by then.
    Dialog {
        id: biometricOffer

        objectName: "biometricOfferDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        modal: true
        Overlay.modal: Rectangle {
            color: "#99000000"
        }
        visible: BiometricOffer.shown
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        padding: 20
        onRejected: BiometricOffer.answer(false)
        onClosed: if (BiometricOffer.shown) BiometricOffer.answer(false)

        background: Rectangle {
            radius: 20
            color: HcTheme.surface
            border.width: 1
            border.color: HcTheme.divider
        }
        header: Text {
            topPadding: 20
            leftPadding: 20
            rightPadding: 20
            wrapMode: Text.Wrap
            text: AppStrings.biometricOfferTitle
            color: HcTheme.text
            font.pixelSize: HcTheme.titleMedium
            font.weight: Font.DemiBold
        }
        contentItem: Text {
            wrapMode: Text.Wrap
            text: AppStrings.biometricOfferBody
            color: HcTheme.textDim
            font.pixelSize: HcTheme.body
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            rightPadding: 16
            bottomPadding: 16
            spacing: 8

            HcButton {
                objectName: "biometricEnableButton"
                flat: true
                text: AppStrings.enableAction
                onClicked: BiometricOffer.answer(true)
            }
            HcButton {
                objectName: "biometricNotNowButton"
                flat: true
                text: AppStrings.notNowAction
                onClicked: BiometricOffer.answer(false)
            }
        }
    }

    // A run on the demo engine carries no traffic: it never passes for a real tunnel.
    // Home carries its own marker in its toolbar, where this one would cover the wordmark.
    Rectangle {
        objectName: "demoEngineMarker"
        visible: Connection.demo && Router.location !== "/home" && !AppLock.locked
        z: 10
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: demoText.implicitWidth + 24
        height: demoText.implicitHeight + 8
        radius: height / 2
        color: HcTheme.warning

        Text {
            id: demoText
            anchors.centerIn: parent
            text: AppStrings.demoEngineNotice
            color: HcTheme.background
            font.family: HcTheme.fontFamily
            font.pixelSize: HcTheme.bodySmall
        }
    }
}
