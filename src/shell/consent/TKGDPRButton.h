#pragma once

// A button of the consent window: a rounded rectangle filled with the colour of its state and its title
// centred over it. Disabled wins over pressed: a disabled button always shows the disabled colours.
// Its width hint leaves `horizontalContentInset` on each side of the title. With the keyboard focus the
// fill draws back from the edge and a ring in `focusRingColor` runs round it.

#include <QColor>
#include <QPushButton>

class TKGDPRButton : public QPushButton
{
    Q_OBJECT

public:
    explicit TKGDPRButton(QWidget *parent = nullptr);

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    double horizontalContentInset() const { return m_horizontalContentInset; }
    void setHorizontalContentInset(double inset);

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);
    QColor highlightedBackgroundColor() const { return m_highlightedBackgroundColor; }
    void setHighlightedBackgroundColor(const QColor &color);
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor &color);
    QColor highlightedTitleColor() const { return m_highlightedTitleColor; }
    void setHighlightedTitleColor(const QColor &color);
    QColor disabledBackgroundColor() const { return m_disabledBackgroundColor; }
    void setDisabledBackgroundColor(const QColor &color);
    QColor disabledTitleColor() const { return m_disabledTitleColor; }
    void setDisabledTitleColor(const QColor &color);
    QColor focusRingColor() const { return m_focusRingColor; }
    void setFocusRingColor(const QColor &color);

    // The ring's width, and how far the fill draws back from the edge while the button has the focus.
    static constexpr qreal kFocusRingWidth = 2;
    static constexpr qreal kFocusInset = 3;

    // The colours of the current state (disabled, pressed, normal).
    QColor currentBackgroundColor() const;
    QColor currentTitleColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setColor(QColor &member, const QColor &color);

    double m_cornerRadius = 0;
    double m_horizontalContentInset = 0;
    QColor m_backgroundColor;
    QColor m_highlightedBackgroundColor;
    QColor m_titleColor;
    QColor m_highlightedTitleColor;
    QColor m_disabledBackgroundColor;
    QColor m_disabledTitleColor;
    QColor m_focusRingColor;
};
