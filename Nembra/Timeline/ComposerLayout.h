#pragma once

#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

namespace Nembra {

// The composer's input row: the left buttons, the editor and the right buttons side by side, or, while the
// editor has the focus, the editor on top at full width and the two groups in the bottom corners.
class ComposerLayout {
public:
    static constexpr double gap = 6;
    static constexpr double widest = 960;

    // What the row knows of its children: the left group's width when offered a width, the right group's
    // ideal width, the groups' heights and the editor's height at the width it gets.
    struct Children {
        std::function<double(double offered)> leftWidth;
        double rightWidth = 0;
        double leftHeight = 0;
        double rightHeight = 0;
        std::function<double(double width)> editorHeight;
    };
    struct Widths {
        double left = 0;
        double editor = 0;
        double right = 0;
    };
    struct Placement {
        QRectF left;
        QRectF editor;
        QRectF right;
    };

    explicit ComposerLayout(bool expanded) : m_expanded(expanded) {}

    // The right group first, then the left one offered 42 % of the width; the editor gets the rest.
    Widths widths(double available, const Children& children) const;
    // The row's size for a proposed width (none: the widest row); it always takes the whole capped width.
    QSizeF size(std::optional<double> proposal, const Children& children) const;
    // Where the children go in the row's bounds, which are not capped.
    Placement place(const QRectF& bounds, const Children& children) const;

private:
    bool m_expanded;
};

} // namespace Nembra
