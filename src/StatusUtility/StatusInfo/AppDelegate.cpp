#include "AppDelegate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <vector>

#include "InfoFile.h"
#include "Markers.h"

namespace qp40::statusinfo {

namespace {

// The serial as it is used in file names (UTF-8 of the argument).
std::string SerialBytes(const QString& serial) {
    return serial.toUtf8().toStdString();
}

// Values come from a file: shown as they are, never as markup.
QLabel* ValueLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The icon at the label's size for the window's screen.
QPixmap IconPixmap(const QIcon& icon, const QWidget* widget) {
    return icon.pixmap(QSize(48, 48), widget->devicePixelRatioF());
}

// Whether a printer named title is still in the list. A list that cannot be
// had says nothing; without a display name there is nothing to look for.
bool QueuePresent(platform::CupsDestinations* printers, bool hasTitle, const std::string& title) {
    if (printers == nullptr || !hasTitle) return true;
    std::vector<platform::CupsDestination> list;
    if (!printers->List(&list)) return true;
    for (const auto& printer : list) {
        if (!printer.name.empty() && printer.name == title) return true;
    }
    return false;
}

}  // namespace

AppDelegate::AppDelegate(const QStringList& args, platform::CupsDestinations* printers,
                         std::unique_ptr<OpenWindowMarker> openMarker)
    : m_printers(printers), m_openMarker(std::move(openMarker)) {
    if (args.size() >= 1) m_argSerialNo = args.at(0);
    if (args.size() >= 2) {
        m_displayName = args.at(1);
        m_hasDisplayName = true;
    }
    if (!m_openMarker) {
        status::CheckAndMake_CacheFolder();
        m_openMarker = std::make_unique<OpenWindowMarker>(SerialBytes(m_argSerialNo));
        m_openMarker->Keep();
    }
    BuildWindow();
    m_pollWatcher = new QFutureWatcher<PollResult>(this);
    connect(m_pollWatcher, &QFutureWatcherBase::finished, this, &AppDelegate::pollFinished);
}

// A poll still asking a slow print server uses the marker and the list.
AppDelegate::~AppDelegate() {
    m_pollWatcher->waitForFinished();
}

// The window's layout: status on top, media with its bar, then the counter,
// serial number and firmware groups and the Update button.
void AppDelegate::BuildWindow() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);

    statusBox = new QGroupBox(central);
    auto* statusRow = new QHBoxLayout(statusBox);
    statusIconView = new QLabel(statusBox);
    statusIconView->setFixedSize(48, 48);
    auto* statusTexts = new QVBoxLayout();
    statusLabel = ValueLabel(statusBox);
    QFont bold = statusLabel->font();
    bold.setBold(true);
    statusLabel->setFont(bold);
    statusMessageLabel = ValueLabel(statusBox);
    statusMessageLabel->setWordWrap(true);
    statusMessageLabel->setMinimumHeight(statusMessageLabel->fontMetrics().lineSpacing() * 2);
    statusTexts->addWidget(statusLabel);
    statusTexts->addWidget(statusMessageLabel);
    statusRow->addWidget(statusIconView, 0, Qt::AlignTop);
    statusRow->addLayout(statusTexts, 1);
    column->addWidget(statusBox);

    mediaInfoBox = new QGroupBox(central);
    auto* media = new QGridLayout(mediaInfoBox);
    mediaSizeLabel = ValueLabel(mediaInfoBox);
    mediaCountLabel = ValueLabel(mediaInfoBox);
    progressIndicator = new QProgressBar(mediaInfoBox);
    progressIndicator->setTextVisible(false);
    percent0Label = new QLabel(mediaInfoBox);
    percent50Label = new QLabel(mediaInfoBox);
    percent50Label->setAlignment(Qt::AlignHCenter);
    percent100Label = new QLabel(mediaInfoBox);
    percent100Label->setAlignment(Qt::AlignRight);
    media->addWidget(mediaSizeLabel, 0, 0, 1, 3);
    media->addWidget(mediaCountLabel, 1, 0, 1, 3);
    media->addWidget(progressIndicator, 2, 0, 1, 3);
    media->addWidget(percent0Label, 3, 0);
    media->addWidget(percent50Label, 3, 1);
    media->addWidget(percent100Label, 3, 2);
    column->addWidget(mediaInfoBox);

    auto* counters = new QHBoxLayout();
    totalCountBox = new QGroupBox(central);
    totalCountLabel = ValueLabel(totalCountBox);
    (new QVBoxLayout(totalCountBox))->addWidget(totalCountLabel);
    serialNumberbox = new QGroupBox(central);
    serialNumberLabel = ValueLabel(serialNumberbox);
    (new QVBoxLayout(serialNumberbox))->addWidget(serialNumberLabel);
    counters->addWidget(totalCountBox);
    counters->addWidget(serialNumberbox);
    column->addLayout(counters);

    auto* bottom = new QHBoxLayout();
    firmVersionbox = new QGroupBox(central);
    firmVersionLabel = ValueLabel(firmVersionbox);
    (new QVBoxLayout(firmVersionbox))->addWidget(firmVersionLabel);
    updateButton = new QPushButton(central);
    connect(updateButton, &QPushButton::clicked, this, &AppDelegate::updateButtonPushed);
    bottom->addWidget(firmVersionbox, 1);
    bottom->addWidget(updateButton, 0, Qt::AlignBottom);
    column->addLayout(bottom);

    setCentralWidget(central);
    setMinimumWidth(420);
    setWindowIcon(QIcon::fromTheme(QStringLiteral("morvane-qp40-status"),
                                   QIcon(QStringLiteral(":/StatusInfo/morvane-qp40-status.png"))));
}

// The twelve status icons from the resources.
// Each icon with its "@2x" file beside it, for screens that need it.
void AppDelegate::setIconImage() {
    for (const char* file : gStatusIconFiles) {
        const QString path = QStringLiteral("%1/%2").arg(m_bundle, QLatin1String(file));
        QIcon icon(path);
        icon.addFile(QString(path).replace(QStringLiteral(".png"), QStringLiteral("@2x.png")));
        m_icons[QLatin1String(file)] = icon;
    }
}

QIcon AppDelegate::statusIcon(const QString& file) const {
    const auto it = m_icons.find(file);
    return it != m_icons.end() ? it->second : QIcon();
}


void AppDelegate::applicationWillFinishLaunching() {
    // Without a display name the serial stands in the title (shown with spaces).
    setWindowTitle(
        m_hasDisplayName
            ? m_displayName
            : QString(m_argSerialNo).replace(QStringLiteral("%20"), QStringLiteral(" ")));
    m_bundle = QStringLiteral(":/StatusInfo");
    setIconImage();
    m_state.m_stsImg = QLatin1String(kOfflineIcon);
    statusIconView->setPixmap(IconPixmap(statusIcon(m_state.m_stsImg), statusIconView));
    m_shownIcon = m_state.m_stsImg;
    m_logFilePath = QString::fromStdString(LogFilePath(SerialBytes(m_argSerialNo)));
    progressIndicator->setRange(0, 100);

    percent0Label->setText(Text("percent0"));
    percent50Label->setText(Text("percent50"));
    percent100Label->setText(Text("percent100"));
    statusBox->setTitle(Text("statusGroupTitle"));
    totalCountBox->setTitle(Text("totalCountGroupTitle"));
    serialNumberbox->setTitle(Text("serialNoGroupTitle"));
    updateButton->setText(Text("update"));
    firmVersionbox->setTitle(Text("firmVersionGroupTitle"));
    mediaInfoBox->setTitle(Text("mediaGroupTitle"));

    for (QLabel* label : {mediaSizeLabel, mediaCountLabel, statusLabel, statusMessageLabel,
                          totalCountLabel, serialNumberLabel, firmVersionLabel}) {
        label->clear();
    }

    // First poll one second from now, not at once.
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &AppDelegate::repeateMethod);
    m_timer->start();
}

void AppDelegate::applicationDidFinishLaunching() {
    status::CheckAndMake_CacheFolder();
    CreateMarker(SerialBytes(m_argSerialNo), kStartUtilSuffix);
    show();
    raise();
    activateWindow();
}

// CUPS and the file system are asked off the UI thread, so a slow or absent
// print server never freezes the window; the poll works on a copy of the
// values and the UI thread takes them over when it is done.
void AppDelegate::repeateMethod() {
    if (m_terminated || m_pollWatcher->isRunning()) return;
    m_pollWatcher->setFuture(QtConcurrent::run(
        [printers = m_printers, hasTitle = m_hasDisplayName,
         title = m_displayName.toUtf8().toStdString(), marker = m_openMarker.get(),
         path = m_logFilePath, state = m_state]() mutable {
            PollResult result;
            result.queueGone = !QueuePresent(printers, hasTitle, title);
            if (result.queueGone) return result;
            // Taken (again) when another window let it go or the daemon found
            // it for a moment without its lock.
            marker->Keep();
            state.ReadInfoFile(path);
            result.state = std::move(state);
            return result;
        }));
}

void AppDelegate::pollFinished() {
    if (m_terminated) return;
    PollResult result = m_pollWatcher->result();
    if (result.queueGone) {
        EndApplication();
    } else {
        m_state = std::move(result.state);
        updateUI(m_state.updateStatus());
    }
    ++m_pollsCompleted;
}

void AppDelegate::updateUI(const DisplayTexts& texts) {
    mediaSizeLabel->setText(texts.mediaSize);
    mediaCountLabel->setText(texts.mediaCount);
    // The bar shows at most its range; the value itself may exceed 100.
    progressIndicator->setValue(std::clamp(texts.bar, 0, 100));
    statusIconView->setPixmap(IconPixmap(statusIcon(texts.icon), statusIconView));
    m_shownIcon = texts.icon;
    statusLabel->setText(texts.status);
    statusMessageLabel->setText(texts.message);
    totalCountLabel->setText(texts.totalCount);
    serialNumberLabel->setText(texts.serialNumber);
    firmVersionLabel->setText(texts.firmVersion);
    progressIndicator->repaint();
}

void AppDelegate::updateButtonPushed() {
    status::CheckAndMake_CacheFolder();
    CreateMarker(SerialBytes(m_argSerialNo), kTcUtilSuffix);
}

void AppDelegate::applicationWillTerminate() {
    if (m_terminated) return;
    m_terminated = true;
    if (m_timer != nullptr) m_timer->stop();
    m_openMarker->Release();
}

void AppDelegate::EndApplication() {
    applicationWillTerminate();
    close();
    QCoreApplication::quit();
}

// Closing the window ends the application in order.
void AppDelegate::closeEvent(QCloseEvent* event) {
    applicationWillTerminate();
    event->accept();
    QCoreApplication::quit();
}

}  // namespace qp40::statusinfo
