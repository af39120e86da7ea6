/*
 * Paints the bar from a style option, which is changed first when the range holds a single value.
 */
#include "ui/ProgressBar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

namespace talvento {

void ProgressBar::setSingleValueFull(bool full)
{
    if (full != m_singleValueFull) {
        m_singleValueFull = full;
        update();
    }
}

void ProgressBar::paintEvent(QPaintEvent* /*event*/)
{
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    if (minimum() == maximum()) {
        // Only the drawing gets the range 0 to 1; the bar's own range stays.
        option.minimum = 0;
        option.maximum = 1;
        option.progress = m_singleValueFull ? 1 : 0;
    }
    painter.drawControl(QStyle::CE_ProgressBar, option);
}

} // namespace talvento
