import QtQuick
import Tavrilo.Ui

// Where the positions table's columns lie for a width: the head and every row compute the same.
// The three value columns are 75, 95 and 95 points wide while the position text keeps room for a
// readable line beside them. A narrower card (the events region of a 1440-point window leaves
// about 300) would squeeze the text to a few letters, so there the row wraps: the owner's name
// shares the first line with the values, in columns scaled down to what the card has, and the
// position text takes the whole width below them. Where the scaled columns could not hold their
// headers' words (a 1000- or 1280-point window), the values go on a line of their own below the
// name, three equal columns across the row. The columns are placed by hand: Qt Quick Layouts kept a
// column at the width it had before the block was first sized.
QtObject {
    id: columns

    required property real width

    // The value columns' headers, which the table's head shows: a column is never narrower than
    // the longest word of its header, which wraps between its words.
    readonly property var headers: [qsTr("CONFIDENCE"), qsTr("DEPENDS ON"), qsTr("CONFLICTS WITH")]
    readonly property font headerFont: HubFonts.font("monospaced", 8, HubFonts.medium)
    readonly property FontMetrics headerMetrics: FontMetrics { font: columns.headerFont }
    readonly property var headerWords: {
        // Measured again once the metrics have their font (a function's result is not followed).
        const font = headerMetrics.font
        return headers.map(header => Math.max(...header.split(" ").map(word => headerMetrics.advanceWidth(word))))
    }

    readonly property var valueWidths: [75, 95, 95]
    readonly property real spacing: 5
    readonly property real readableText: 140
    readonly property real nameColumn: 70
    readonly property real fullValues: valueWidths[0] + valueWidths[1] + valueWidths[2]
    readonly property bool wrapped: width < fullValues + 3 * spacing + readableText
    readonly property real valueScale: wrapped
        ? Math.max(0, Math.min(1, (width - nameColumn - 3 * spacing) / fullValues)) : 1
    readonly property bool stacked: wrapped && valueWidths.some((value, i) => value * valueScale < headerWords[i])
    readonly property real stackedWidth: Math.max(0, (width - 2 * spacing) / 3)
    // Where the value columns begin (the name's column ends), and each one's left edge and width.
    readonly property real firstColumn: stacked ? width : width - fullValues * valueScale - 3 * spacing
    function valueX(column) {
        if (stacked)
            return column * (stackedWidth + spacing)
        let x = firstColumn + spacing
        for (let i = 0; i < column; ++i)
            x += valueWidths[i] * valueScale + spacing
        return x
    }
    function valueWidth(column) { return stacked ? stackedWidth : valueWidths[column] * valueScale }
}
