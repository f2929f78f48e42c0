#pragma once

// The consent window's background: a plain view filled with one colour, from which the user drags the
// window. The window embeds it below its other views (shell::embedView) with a white fill.

#include "widgets/views/RZColoredView.h"

class TKGDPRView : public RZColoredView
{
    Q_OBJECT
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor)

public:
    using RZColoredView::RZColoredView;

    // Invalid (the default) fills nothing. Opaque only with a fully opaque colour.
    QColor fillColor() const { return solidColor(); }
    void setFillColor(const QColor &color) { setSolidColor(color); }
};
