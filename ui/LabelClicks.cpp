/*
 * Watches one label's mouse events through an event filter and emits clicked() for a left-button
 * release inside the label's rectangle.
 */
#include "ui/LabelClicks.h"

#include <QLabel>
#include <QMouseEvent>

namespace talvento {

LabelClicks::LabelClicks(QLabel& label)
    : QObject(&label)
    , m_label(label)
{
    label.installEventFilter(this);
}

bool LabelClicks::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_label && event->type() == QEvent::MouseButtonRelease) {
        const auto* release = static_cast<QMouseEvent*>(event);
        if (release->button() == Qt::LeftButton && m_label.rect().contains(release->position().toPoint())) {
            emit clicked();
        }
        // Releases of the other buttons end here too, unseen by the label.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace talvento
