#pragma once

// The main window's Lock button: a stroked button with its icon at the left and a small shadowed title,
// both faded while the window is inactive.

#include "widgets/controls/VQStrokedButton.h"

class VQTitleLockButton : public VQStrokedButton
{
    Q_OBJECT

public:
    // The opacities of the icon and of the title.
    struct LockLook
    {
        qreal iconOpacity = 1;
        qreal titleOpacity = 1;
    };

    explicit VQTitleLockButton(const QString &title, QWidget *parent = nullptr);

    static LockLook lockLookFor(bool windowActive);

    QSize sizeHint() const override;
    // Its title stands beside the icon: it keeps its size.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    // The icon is placed by paintEvent.
    void drawIcon(QPainter &, qreal) const override {}
};
