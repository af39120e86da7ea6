#pragma once

#include <QFileDialog>

namespace talvento {

// The save dialog of the result list. It replaces an existing file without asking, accepts only a
// name whose folder exists, and asks before it accepts the name of a file that does not exist yet;
// answering no keeps it open.
class SaveFileDialog : public QFileDialog
{
    Q_OBJECT

public:
    explicit SaveFileDialog(QWidget* parent);

    // The path accepted last.
    QString acceptedPath() const { return m_acceptedPath; }

public slots:
    void accept() override;

private:
    QString m_acceptedPath;
};

} // namespace talvento
