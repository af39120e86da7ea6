#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstddef>

class QLabel;
class QStatusBar;

namespace talvento {

// The status bar's four panels, SB_Panel0 to SB_Panel3: "NOW:", the activity, "TOTAL" and the
// result count. They stand side by side from the bar's left edge, the last one to its right edge,
// and follow the bar's size.
class StatusPanels final : public QObject
{
public:
    explicit StatusPanels(QStatusBar& bar);

    void setActivity(const QString& text);
    void setCount(std::size_t count);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QStatusBar& m_bar;
    std::array<QLabel*, 4> m_panels {};
};

} // namespace talvento
