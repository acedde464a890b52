import QtQuick
import QtQuick.Controls

// A text field whose hint comes from outside (an input request's field title). The style draws its
// own placeholder in automatic format, so a hint holding an image tag made the window fetch the
// image's address each time the field was built: the hint is drawn here, as plain text, where and
// when the style's placeholder would show.
HubTextField {
    id: field
    // The hint shown while the field is empty; set it instead of `placeholderText`.
    property string hint

    Text {
        objectName: "hint"
        x: field.leftPadding
        y: field.topPadding
        width: field.availableWidth
        height: field.availableHeight
        text: field.hint
        textFormat: Text.PlainText
        font: field.font
        color: field.placeholderTextColor
        verticalAlignment: field.verticalAlignment
        horizontalAlignment: field.horizontalAlignment
        elide: Text.ElideRight
        maximumLineCount: 1
        renderType: field.renderType
        visible: !field.length && !field.preeditText
                 && (!field.activeFocus || field.horizontalAlignment !== Qt.AlignHCenter)
    }
}
