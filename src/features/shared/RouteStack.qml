import QtQuick
import QtQuick.Controls

// Shows one of the router's page stacks. `pages` are the router's descriptors, bottom
// first; the stack follows them by page key: pages added on top are pushed, pages gone
// from the top are popped, anything else is replaced from the first page that differs.
// A page keeps its state while covered.
//
// Fade-through: the entering page fades in and grows from 0.98 over 260 ms (ease-out
// cubic) while the page underneath stays as it is; leaving runs the same curve backwards
// over 220 ms. Pages that are not animated come and go at once.
StackView {
    id: stack

    required property var pages

    // The keys of the pages in the stack, bottom first. Pages pushed under the top one are
    // not loaded until they show, so their items cannot be asked.
    property var keys: []

    readonly property int enterDuration: 260
    readonly property int exitDuration: 220

    onPagesChanged: follow()
    Component.onCompleted: follow()

    function follow() {
        let same = 0
        while (same < depth && same < keys.length && same < pages.length && keys[same] === pages[same].key)
            ++same
        if (same === depth && same === pages.length)
            return
        keys = pages.map(page => page.key)
        if (same === pages.length) {
            const operation = get(depth - 1, StackView.DontLoad).animated ? StackView.PopTransition : StackView.Immediate
            if (same === 0)
                clear(operation)
            else
                pop(get(same - 1, StackView.ForceLoad), operation)
            return
        }
        const entering = []
        for (const page of pages.slice(same))
            entering.push(pageComponent, {descriptor: page})
        const animated = depth > 0 && pages[pages.length - 1].animated
        if (same === depth)
            push(entering, animated ? StackView.PushTransition : StackView.Immediate)
        else
            replace(same === 0 ? null : get(same, StackView.ForceLoad), entering,
                    animated ? StackView.ReplaceTransition : StackView.Immediate)
    }

    Component {
        id: pageComponent

        Loader {
            property var descriptor
            readonly property int pageKey: descriptor ? descriptor.key : -1
            readonly property bool animated: descriptor ? descriptor.animated : false

            Component.onCompleted: setSource(descriptor.source, descriptor.properties)
        }
    }

    pushEnter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: stack.enterDuration; easing.type: Easing.OutCubic }
        NumberAnimation { property: "scale"; from: 0.98; to: 1; duration: stack.enterDuration; easing.type: Easing.OutCubic }
    }
    // The page underneath stays in place until the new one covers it.
    pushExit: Transition {
        PauseAnimation { duration: stack.enterDuration }
    }
    popEnter: Transition {}
    popExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: stack.exitDuration; easing.type: Easing.InCubic }
        NumberAnimation { property: "scale"; from: 1; to: 0.98; duration: stack.exitDuration; easing.type: Easing.InCubic }
    }
    replaceEnter: pushEnter
    replaceExit: pushExit
}
