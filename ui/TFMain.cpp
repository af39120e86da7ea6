#include "ui/TFMain.h"

#include "harvest/TNewThread.h"
#include "platform/Clipboard.h"
#include "results/ResultFile.h"
#include "results/ResultStore.h"
#include "talvento/Config.h"
#include "ui/Application.h"
#include "ui/FolderPicker.h"
#include "ui/LabelClicks.h"
#include "ui/ProgressBar.h"
#include "ui/ResultView.h"
#include "ui/SaveFileDialog.h"
#include "ui/StatusPanels.h"
#include "ui/SystemTexts.h"
#include "ui/TextBytes.h"
#include "ui/TextMirror.h"
#include "ui/WindowBridge.h"
#ifndef Q_OS_WIN
#include "ui/X11Clipboard.h"
#endif
#include "ui_TFMain.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <string_view>

namespace talvento {

namespace {

const QString MakerAddress = QStringLiteral(TALVENTO_HOMEPAGE);

// QProgressBar::setValue paints the bar there and then, once per batch of a run; the event loop
// paints it soon enough, together with the rest of the window.
void setBarValue(QProgressBar& bar, int value)
{
    bar.setUpdatesEnabled(false);
    bar.setValue(value);
    bar.setUpdatesEnabled(true);
}

// The local files and folders that a drag carries, in its order; empty when it carries anything
// else, such as text or a web address.
QStringList localPaths(const QMimeData* data)
{
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            return {};
        }
        paths.append(url.toLocalFile());
    }
    return paths;
}

// The clipboard's text as UTF-8 from Qt's clipboard, where it cannot be read on X11 directly.
// Where its owner offers UTF-8, its bytes are taken as they come: the round trip through Qt's
// UTF-16 text costs as much as the harvest of a big clipboard, and changes nothing that a run can
// find (a byte that is no character is no digit either way).
QByteArray qtClipboardUtf8()
{
    const QString utf8Type = QStringLiteral("text/plain;charset=utf-8");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data != nullptr && data->hasFormat(utf8Type)) {
        QByteArray bytes = data->data(utf8Type);
        if (!bytes.isEmpty()) {
            return bytes;
        }
    }
    return toUtf8Bytes(QGuiApplication::clipboard()->text());
}

#ifdef Q_OS_WIN
// The form names Liberation Sans, the metric twin of Arial that Linux has. On Windows every control
// with a font of its own asks for Arial itself, and the window's font, which the other controls
// take, is "MS Sans Serif". That one is a bitmap font, drawn only at its own sizes; above 100 %
// its outline form stands in, so that the text scales with the layout. Where a named font is
// missing, as under Wine, the twin serves rather than whatever Qt would fall back on. The status
// bar has the system's status-bar font.
void useWindowsFonts(QWidget& window, QStatusBar& statusBar)
{
    const QString twin = QStringLiteral("Liberation Sans");
    const bool scaled = window.screen()->devicePixelRatio() > 1.0;
    QFont font = window.font();
    font.setFamilies({scaled ? QStringLiteral("Microsoft Sans Serif") : QStringLiteral("MS Sans Serif"), twin});
    window.setFont(font);
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (control->testAttribute(Qt::WA_SetFont)) {
            QFont own = control->font();
            own.setFamilies({QStringLiteral("Arial"), twin});
            control->setFont(own);
        }
    }
    statusBar.setFont(QApplication::font(&statusBar));
}
#endif

} // namespace

TFMain::TFMain(QWidget* parent, PickFolder pickFolder)
    : QWidget(parent)
    , m_ui(new Ui::TFMain)
    , SaveDialog1(new SaveFileDialog(this))
    , m_bridge(std::make_shared<WindowBridge>(*this))
    , MemoClTemp(std::make_shared<ClipboardText>())
    , m_pickFolder(pickFolder ? std::move(pickFolder) : PickFolder(&FolderPicker::pick))
{
    m_ui->setupUi(this);
    m_textMirror = std::make_unique<TextMirror>(*m_ui->MemoTemp->document());
    Qt::WindowFlags frame = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
#ifdef Q_OS_WIN
    // A fixed single border: Qt would give a window of fixed size a resizing one all the same.
    frame |= Qt::MSWindowsFixedSizeDialogHint;
    useWindowsFonts(*this, *m_ui->SB);
#endif
    setWindowFlags(frame);
    setFixedSize(651, 405);

    m_panels = new StatusPanels(*m_ui->SB);
    connect(new LabelClicks(*m_ui->Label2), &LabelClicks::clicked, this,
            [this] { runHandler(this, [this] { Label2Click(); }); });
    // Files and folders may be dropped anywhere on the window, the Text box included; text dropped
    // on the box stays the box's own.
    setAcceptDrops(true);
    installEventFilter(this);
    m_ui->MemoTemp->viewport()->installEventFilter(this);

    const auto handler = [this](void (TFMain::*method)()) {
        return [this, method] { runHandler(this, [this, method] { (this->*method)(); }); };
    };
    // A radio button's handler runs when it becomes the selected one.
    const auto selected = [this](void (TFMain::*method)()) {
        return [this, method](bool checked) {
            if (checked) {
                runHandler(this, [this, method] { (this->*method)(); });
            }
        };
    };
    connect(m_ui->b_start, &QPushButton::clicked, this, handler(&TFMain::b_startClick));
    connect(m_ui->ButtonSave, &QPushButton::clicked, this, handler(&TFMain::ButtonSaveClick));
    connect(m_ui->b_SortIP, &QPushButton::clicked, this, handler(&TFMain::b_SortIPClick));
    connect(m_ui->rb_te, &QRadioButton::toggled, this, selected(&TFMain::rb_teClick));
    connect(m_ui->rb_Cl, &QRadioButton::toggled, this, selected(&TFMain::rb_ClClick));
    connect(m_ui->rb_Fo, &QRadioButton::toggled, this, selected(&TFMain::rb_FoClick));
    connect(m_ui->b_Clear, &QPushButton::clicked, this, handler(&TFMain::b_ClearClick));
    connect(m_ui->b_SortPort, &QPushButton::clicked, this, handler(&TFMain::b_SortPortClick));

    runHandler(this, [this] { FormCreate(); });
}

TFMain::~TFMain()
{
    // First of all, before any control goes: a worker that waits on a step wakes and ends.
    m_bridge->detach();
}

void TFMain::drainRunSteps()
{
    m_bridge->drain();
}

void TFMain::drainRunStepsSoon()
{
    m_bridge->drainSoon();
}

bool TFMain::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == this || watched == m_ui->MemoTemp->viewport())
        && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)) {
        auto* drag = static_cast<QDropEvent*>(event);
        const QStringList paths = localPaths(drag->mimeData());
        if (paths.isEmpty()) {
            // Text goes to the box, as it would without the window; the window itself takes none.
            if (watched == this) {
                drag->ignore();
                return true;
            }
            return false;
        }
        // Files are refused while a run goes on: the cursor says so, and a drop does nothing.
        const bool idle = m_ui->b_start->isEnabled();
        if (event->type() == QEvent::DragEnter || idle) {
            drag->acceptProposedAction();
        }
        if (event->type() != QEvent::DragEnter && !idle) {
            drag->ignore();
        }
        if (event->type() == QEvent::Drop && idle) {
            runHandler(this, [this, &paths] { FormDragDrop(paths); });
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFMain::FormCreate()
{
    SaveDialog1->setInitialDir(QCoreApplication::applicationDirPath());
}

void TFMain::b_startClick()
{
    // "Start" goes grey before this handler returns, so a second click cannot start a second run.
    if (!m_ui->b_start->isEnabled()) {
        return;
    }
    beginRun();
    try {
        TNewThread::start(m_bridge);
    } catch (...) {
        // No run began: "Start" comes back, and the error box says why.
        enableStart();
        throw;
    }
}

void TFMain::FormDragDrop(const QStringList& paths)
{
    if (!m_ui->b_start->isEnabled()) {
        return;
    }
    // A drop is a Folder run over what was dropped, and the source choice says so.
    m_ui->rb_Fo->setChecked(true);
    std::vector<std::string> sources;
    sources.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths) {
        sources.push_back(toPathBytes(path));
    }
    beginRun();
    try {
        TNewThread::start(m_bridge, std::move(sources));
    } catch (...) {
        enableStart();
        throw;
    }
}

void TFMain::rb_teClick()
{
    m_ui->MemoTemp->setEnabled(true);
}

void TFMain::rb_ClClick()
{
    m_ui->MemoTemp->setEnabled(false);
}

void TFMain::rb_FoClick()
{
    m_ui->MemoTemp->setEnabled(false);
}

void TFMain::Label2Click()
{
    // Whether a handler could open it is not the program's business.
    QDesktopServices::openUrl(QUrl(MakerAddress));
}

void TFMain::b_SortIPClick()
{
    m_ui->MemoHTTP->rewrite([](ResultStore& store) { store.sortByIp(); });
    showResultCount();
    // Paint the new list now; entries that a run appends meanwhile come after it.
    QCoreApplication::processEvents();
}

void TFMain::b_SortPortClick()
{
    m_ui->MemoHTTP->rewrite([](ResultStore& store) { store.sortByPort(); });
    showResultCount();
    QCoreApplication::processEvents();
}

void TFMain::b_ClearClick()
{
    m_ui->MemoHTTP->rewrite([](ResultStore& store) { store.clear(); });
    // The count panel shows the list's line count; a stale number would mislead.
    showResultCount();
}

void TFMain::ButtonSaveClick()
{
    if (m_ui->MemoHTTP->store().empty()) {
        return;
    }
    // The dialog offers the name accepted last next time, whether or not writing succeeds.
    if (!SaveDialog1->execute(this)) {
        return;
    }
    // The list as it stands now: a run may have added entries while the dialog was open.
    saveResultFile(toPathBytes(SaveDialog1->fileName()), m_ui->MemoHTTP->store());
}

void TFMain::showResultCount()
{
    m_panels->setCount(m_ui->MemoHTTP->store().size());
}

void TFMain::beginRun()
{
    m_ui->b_start->setEnabled(false);
    m_ui->pb_1->setSingleValueFull(false);
    setBarValue(*m_ui->pb_1, m_ui->pb_1->minimum());
}

void TFMain::setActivity(const QString& text)
{
    m_panels->setActivity(text);
}

void TFMain::setProgressMax(std::size_t maximum)
{
    const int held = std::max(m_ui->pb_1->value(), m_ui->pb_1->minimum());
    const int top = static_cast<int>(std::min<std::size_t>(maximum, INT_MAX));
    m_ui->pb_1->setMaximum(std::max(top, m_ui->pb_1->minimum()));
    setBarValue(*m_ui->pb_1, std::min(held, m_ui->pb_1->maximum()));
    // One item: the bar's only position is its maximum, so it is full.
    m_ui->pb_1->setSingleValueFull(true);
}

void TFMain::stepProgress(std::size_t steps)
{
    // The bar holds its position within its range, also past the maximum.
    const int held = std::max(m_ui->pb_1->value(), m_ui->pb_1->minimum());
    const auto room = static_cast<std::size_t>(m_ui->pb_1->maximum() - held);
    setBarValue(*m_ui->pb_1, held + static_cast<int>(std::min(steps, room)));
}

void TFMain::appendResults(const std::vector<ProxyEntry>& entries)
{
    m_ui->MemoHTTP->store().append(entries.data(), entries.size());
    m_ui->MemoHTTP->linesAppended();
    showResultCount();
}

void TFMain::enableStart()
{
    m_ui->b_start->setEnabled(true);
}

void TFMain::finishRun(std::size_t unreadFiles)
{
    setActivity(fromBytes(CompletedText));
    showResultCount();
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(),
                    fromBytes(closingMessage(m_ui->MemoHTTP->store().size(), unreadFiles)), QMessageBox::Ok, this);
    box.exec();
}

void TFMain::pasteClipboard()
{
    // The one read of the clipboard in a run. On X11 each piece is cut into lines while the owner
    // sends the next; on Windows the system's ANSI text comes whole; elsewhere, or where those
    // cannot be read, the text comes whole from Qt's clipboard.
#ifndef Q_OS_WIN
    {
        ClipboardText::Paste paste(*MemoClTemp);
        const ClipboardPieces pieces {
            [&paste](std::size_t bytes) { paste.expect(bytes); },
            [&paste](std::string_view piece) { paste.append(piece); },
        };
        if (readX11ClipboardUtf8(pieces)) {
            paste.commit();
            return;
        }
    }
#else
    // A Windows text box pastes the system's ANSI text, which is what the design reads. On another
    // of Qt's screens (offscreen) the clipboard is Qt's own, not the system's.
    if (QGuiApplication::platformName() == QLatin1String("windows")) {
        if (const std::optional<std::string> text = platform::readAnsiClipboardText()) {
            MemoClTemp->paste(*text);
            return;
        }
    }
#endif
    const QByteArray text = qtClipboardUtf8();
    MemoClTemp->paste(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

void TFMain::showError(const QString& message)
{
    showErrorBox(this, message);
}

SourceMode TFMain::selectedSource() const
{
    if (m_ui->rb_Fo->isChecked()) {
        return SourceMode::Folder;
    }
    if (m_ui->rb_te->isChecked()) {
        return SourceMode::Text;
    }
    return SourceMode::Clipboard;
}

std::optional<std::string> TFMain::pickFolder()
{
    const std::optional<QString> folder = m_pickFolder(this);
    if (!folder) {
        return std::nullopt;
    }
    return toPathBytes(QDir::cleanPath(*folder));
}

std::shared_ptr<const BoxText> TFMain::readText(TextBox box)
{
    if (box == TextBox::MemoClTemp) {
        return MemoClTemp;
    }
    return m_textMirror->snapshot();
}

} // namespace talvento
