/*
 * Works out the sizes and rectangles of the composer's three children from a width or a rectangle
 * and the children's own measurements. size() and place() both go through widths(), so the editor
 * is measured at the same width in both as long as the row is given the width that size()
 * answered.
 */
#include "Nembra/Timeline/ComposerLayout.h"

#include <algorithm>

namespace Nembra {

ComposerLayout::Widths ComposerLayout::widths(double available, const Children& children) const
{
    Widths widths;
    widths.right = children.rightWidth;
    widths.left = children.leftWidth(0.42 * available);
    // Side by side, two gaps separate the three children: with 600 available, 100 for the left
    // group and 80 for the right, the editor gets 600 - 180 - 12 = 408. A row too narrow gives it
    // 0, not a negative width.
    widths.editor = m_expanded ? available : std::max(0.0, available - widths.left - widths.right - 2 * gap);
    return widths;
}

QSizeF ComposerLayout::size(std::optional<double> proposal, const Children& children) const
{
    const double width = std::min(proposal.value_or(widest), widest);
    const Widths widths = this->widths(width, children);
    const double buttons = std::max(children.leftHeight, children.rightHeight);
    const double editor = children.editorHeight(widths.editor);
    return {width, m_expanded ? editor + gap + buttons : std::max(editor, buttons)};
}

ComposerLayout::Placement ComposerLayout::place(const QRectF& bounds, const Children& children) const
{
    const Widths widths = this->widths(bounds.width(), children);
    const double editorHeight = children.editorHeight(widths.editor);
    Placement placement;
    if (m_expanded) {
        placement.editor = QRectF(bounds.left(), bounds.top(), widths.editor, editorHeight);
        placement.left = QRectF(bounds.left(), bounds.bottom() - children.leftHeight, widths.left, children.leftHeight);
        placement.right = QRectF(bounds.right() - widths.right, bounds.bottom() - children.rightHeight, widths.right,
                                 children.rightHeight);
    } else {
        // Each child is centred on the row's middle: a group 20 high in a row 50 high starts 15
        // below its top.
        const double middle = bounds.center().y();
        placement.left = QRectF(bounds.left(), middle - children.leftHeight / 2, widths.left, children.leftHeight);
        placement.editor = QRectF(bounds.left() + widths.left + gap, middle - editorHeight / 2, widths.editor, editorHeight);
        placement.right = QRectF(bounds.right() - widths.right, middle - children.rightHeight / 2, widths.right,
                                 children.rightHeight);
    }
    return placement;
}

} // namespace Nembra
