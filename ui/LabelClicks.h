#pragma once

#include <QObject>

class QLabel;

namespace talvento {

// Makes a label a button: clicked() when the left button goes down and up on it. The label that
// took the press gets the release wherever it happens, so only a release on the label counts.
class LabelClicks final : public QObject
{
    Q_OBJECT

public:
    explicit LabelClicks(QLabel& label);

signals:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel& m_label;
};

} // namespace talvento
