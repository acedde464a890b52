pragma Singleton
import QtQuick

// The rules of the working screen's still layers (`layer.enabled` on parts that change rarely, where
// the scene graph redraws the whole window in every frame). A layer's texture has whole pixels and is
// drawn over its item's size: only an item of whole points is drawn back pixel for pixel (a texture
// of 999 pixels over 998.6 points drops a column of some glyph), and the texture is sampled without
// filtering, so the text stays as sharp as it was drawn.
QtObject {
    // Whether an item of `width` x `height` points is drawn into a layer exactly.
    function fits(width, height) {
        return width > 0 && height > 0 && Number.isInteger(width) && Number.isInteger(height)
    }
    // `value` on a whole point where there are layers (`layered`), else as it is.
    function snapped(value, layered) {
        return layered ? Math.round(value) : value
    }
    // The height to ask of a layout for an item of `implicitHeight`: whole where there are layers.
    function height(implicitHeight, layered) {
        return layered ? Math.ceil(implicitHeight) : implicitHeight
    }
}
