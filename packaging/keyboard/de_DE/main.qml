// The on-screen keyboard of the touch build: a German (QWERTZ) layout for
// the logger's address. Digits, dot and colon lie on the first and last rows
// without a change of mode, as an address is mostly an IP address and a
// port; the letters carry the umlauts as alternatives for a server's name.
// The Enter key says "Fertig": it applies the address.
import QtQuick
import QtQuick.Layouts
import QtQuick.VirtualKeyboard
import QtQuick.VirtualKeyboard.Components

KeyboardLayout {
    // Letters as typed: no dictionary guesses at an address.
    inputMethod: PlainInputMethod {}
    inputMode: InputEngine.InputMode.Latin
    keyWeight: 160
    KeyboardRow {
        Key { key: Qt.Key_1; text: "1" }
        Key { key: Qt.Key_2; text: "2" }
        Key { key: Qt.Key_3; text: "3" }
        Key { key: Qt.Key_4; text: "4" }
        Key { key: Qt.Key_5; text: "5" }
        Key { key: Qt.Key_6; text: "6" }
        Key { key: Qt.Key_7; text: "7" }
        Key { key: Qt.Key_8; text: "8" }
        Key { key: Qt.Key_9; text: "9" }
        Key { key: Qt.Key_0; text: "0" }
        BackspaceKey { weight: 240 }
    }
    KeyboardRow {
        Key { key: Qt.Key_Q; text: "q" }
        Key { key: Qt.Key_W; text: "w" }
        Key { key: Qt.Key_E; text: "e" }
        Key { key: Qt.Key_R; text: "r" }
        Key { key: Qt.Key_T; text: "t" }
        Key { key: Qt.Key_Z; text: "z" }
        Key { key: Qt.Key_U; text: "u"; alternativeKeys: "uü" }
        Key { key: Qt.Key_I; text: "i" }
        Key { key: Qt.Key_O; text: "o"; alternativeKeys: "oö" }
        Key { key: Qt.Key_P; text: "p" }
    }
    KeyboardRow {
        Key { key: Qt.Key_A; text: "a"; alternativeKeys: "aä" }
        Key { key: Qt.Key_S; text: "s"; alternativeKeys: "sß" }
        Key { key: Qt.Key_D; text: "d" }
        Key { key: Qt.Key_F; text: "f" }
        Key { key: Qt.Key_G; text: "g" }
        Key { key: Qt.Key_H; text: "h" }
        Key { key: Qt.Key_J; text: "j" }
        Key { key: Qt.Key_K; text: "k" }
        Key { key: Qt.Key_L; text: "l" }
        Key { key: Qt.Key_Minus; text: "-" }
    }
    KeyboardRow {
        ShiftKey { weight: 240 }
        Key { key: Qt.Key_Y; text: "y" }
        Key { key: Qt.Key_X; text: "x" }
        Key { key: Qt.Key_C; text: "c" }
        Key { key: Qt.Key_V; text: "v" }
        Key { key: Qt.Key_B; text: "b" }
        Key { key: Qt.Key_N; text: "n" }
        Key { key: Qt.Key_M; text: "m" }
        Key { key: Qt.Key_Underscore; text: "_" }
        BackspaceKey { weight: 240 }
    }
    KeyboardRow {
        HideKeyboardKey { weight: 200 }
        Key { key: Qt.Key_Colon; text: ":" }
        Key { key: Qt.Key_Slash; text: "/" }
        Key { key: Qt.Key_Period; text: "." }
        Key { key: Qt.Key_Question; text: "?"; alternativeKeys: "?=&%~@" }
        // Enter with the look of a finishing key: the style shows the text
        // of a key whose action is not None.
        BaseKey {
            readonly property int actionId: EnterKeyAction.Done
            keyType: QtVirtualKeyboard.EnterKey
            key: Qt.Key_Return
            text: "\n"
            displayText: "Fertig"
            showPreview: false
            highlighted: true
            weight: 400
            keyPanelDelegate: keyboard.style ? keyboard.style.enterKeyPanel : undefined
        }
    }
}
