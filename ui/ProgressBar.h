#pragma once

#include <QProgressBar>

namespace talvento {

// The progress bar. A range of a single value (a run over one item) has no empty part; Qt draws
// such a range as a busy indicator, half full. It is shown full once a run has set it, as every
// other range is at its maximum, and empty from a run's start until then.
class ProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;

    void setSingleValueFull(bool full);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_singleValueFull = false;
};

} // namespace talvento
