/*
 * Lays four labels side by side over a status bar and puts the activity text and the count into
 * two of them. The labels and this object are children of the bar, which deletes them. The
 * constructor places the labels once, and an event filter on the bar places them again at each
 * resize.
 */
#include "ui/StatusPanels.h"

#include <QEvent>
#include <QLabel>
#include <QStatusBar>

#include <algorithm>

namespace talvento {

namespace {

// A row of Panels belongs to the label with the same index in m_panels, so the two must keep the
// same length and order.
struct PanelSetting
{
    int width;
    Qt::Alignment alignment;
    bool lowered;
    const char* text;
};

// The count panel's width is what the others leave of the bar.
constexpr PanelSetting Panels[] = {
    {40, Qt::AlignRight | Qt::AlignVCenter, false, "NOW:"},
    {480, Qt::AlignLeft | Qt::AlignVCenter, true, ""},
    {45, Qt::AlignHCenter | Qt::AlignVCenter, false, "TOTAL"},
    {50, Qt::AlignLeft | Qt::AlignVCenter, true, "0"},
};

} // namespace

StatusPanels::StatusPanels(QStatusBar& bar)
    : QObject(&bar)
    , m_bar(bar)
{
    // Children of the bar but not its items: its layout would add a lead and gaps of its own.
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        const PanelSetting& setting = Panels[i];
        auto* label = new QLabel(QString::fromLatin1(setting.text), &bar);
        label->setObjectName(QStringLiteral("SB_Panel%1").arg(i));
        label->setAlignment(setting.alignment);
        if (setting.lowered) {
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        }
        m_panels[i] = label;
    }
    // Placed at once, for the size the bar already has; the filter reacts only to later resizes.
    place();
    bar.installEventFilter(this);
}

void StatusPanels::setActivity(const QString& text)
{
    m_panels[1]->setText(text);
}

void StatusPanels::setCount(std::size_t count)
{
    m_panels[3]->setText(QString::number(count));
}

bool StatusPanels::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_bar && event->type() == QEvent::Resize) {
        place();
    }
    // The resize is passed on, so the bar still handles it itself.
    return QObject::eventFilter(watched, event);
}

void StatusPanels::place()
{
    int left = 0;
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        // In a bar 651 wide the last panel starts at 40 + 480 + 45 = 565 and gets 86. In one
        // narrower than 565 it gets 0 rather than a negative width.
        const int width = i + 1 < m_panels.size() ? Panels[i].width : std::max(m_bar.width() - left, 0);
        m_panels[i]->setGeometry(left, 0, width, m_bar.height());
        left += width;
    }
}

} // namespace talvento
