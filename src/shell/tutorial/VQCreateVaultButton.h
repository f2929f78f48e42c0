#pragma once

// The "Create Vault" button of the first-run window: a thin white rounded outline over a faint white
// fill, both stronger while the button has the focus or is pressed, with a centred white title.

#include "widgets/controls/VQResponderFeedbackButton.h"

#include <QColor>
#include <QFont>

class VQCreateVaultButton : public VQResponderFeedbackButton
{
    Q_OBJECT

public:
    struct TextAttributes
    {
        QColor foreground;
        QFont font;
        Qt::Alignment alignment = Qt::AlignCenter;
    };

    explicit VQCreateVaultButton(QWidget *parent = nullptr);

    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor &color);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color);
    TextAttributes textAttributes() const { return m_textAttributes; }
    void setTextAttributes(const TextAttributes &attributes);

    // The outline of the current state: its inset from the bounds, line width and fill alpha.
    qreal outlineInset() const { return isFirstResponder() ? 1.0 : 0.5; }
    qreal outlineWidth() const { return isFirstResponder() ? 2.0 : 1.0; }
    qreal fillAlpha() const { return isDown() ? 0.3 : 0.1; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_strokeColor;
    QColor m_fillColor;
    TextAttributes m_textAttributes;
};
