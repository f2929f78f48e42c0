#pragma once

// A separator line of one point, horizontal along the bottom edge or vertical along the left edge (with a
// faint light edge to its right), in a grey level and opacity that the window sets, as numbers or as
// texts.

#include <QString>
#include <QWidget>

class VQCustomizableLine : public QWidget
{
    Q_OBJECT

public:
    explicit VQCustomizableLine(QWidget *parent = nullptr);

    bool isVertical() const { return m_isVertical; }
    void setIsVertical(bool vertical);
    double whiteComponent() const { return m_whiteComponent; }
    void setWhiteComponent(double white);
    double alphaComponent() const { return m_alphaComponent; }
    void setAlphaComponent(double alpha);
    // Setting a text also sets the matching number to the text's value.
    QString whiteComponentString() const { return m_whiteComponentString; }
    void setWhiteComponentString(const QString &white);
    QString alphaComponentString() const { return m_alphaComponentString; }
    void setAlphaComponentString(const QString &alpha);

    // The colour of the line.
    QColor lineColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_isVertical = false;
    double m_whiteComponent = 0.7;
    double m_alphaComponent = 1.0;
    QString m_whiteComponentString;
    QString m_alphaComponentString;
};
