#pragma once

// The rounded search field of the main window: filled while it has the focus or holds text, outlined in
// the accent colour when focused and in faint white otherwise, with a magnifier drawn at its left; dimmer
// still while its window is inactive. Its text is light, for the dark window it sits in.

#include <QColor>
#include <QImage>
#include <QLineEdit>

class VQSearchField : public QLineEdit
{
    Q_OBJECT

public:
    // The frame of one state.
    struct Look
    {
        bool filled = false;
        QString iconName;
        QColor stroke; // alpha included
        qreal lineWidth = 0;
    };

    explicit VQSearchField(QWidget *parent = nullptr);

    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor &color);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color);
    QColor activeStrokeColor() const { return m_activeStrokeColor; }
    void setActiveStrokeColor(const QColor &color);

    Look lookFor(bool windowActive, bool focused, bool hasText) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QImage icon(const QString &name);

    QColor m_strokeColor;
    QColor m_fillColor;
    QColor m_activeStrokeColor;
    QString m_iconName;
    qreal m_iconRatio = 0;
    QImage m_icon;
};
