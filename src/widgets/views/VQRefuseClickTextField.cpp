/*
 * Makes a label let every mouse event pass through to the widgets under it.
 */
#include "widgets/views/VQRefuseClickTextField.h"

VQRefuseClickTextField::VQRefuseClickTextField(QWidget *parent)
    : QLabel(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}
