// The status window of one QP-40: its controls, start-up, the once-a-second
// poll of the printer information file with the queue-presence check, the
// Update button and the orderly end. What the fields show is worked out by
// StatusState; this class only writes it into the widgets.
#pragma once

#include <QFutureWatcher>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QStringList>
#include <map>
#include <memory>

#include "CupsDestinations.h"
#include "Markers.h"
#include "StatusLogic.h"

class QGroupBox;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qp40::statusinfo {

class AppDelegate : public QMainWindow {
    Q_OBJECT

  public:
    // args: the serial number (as in the device URI, "%20" for spaces), then
    // the printer's display name. printers: the local printer list used for
    // the queue-presence check; not owned. openMarker: the open-window marker
    // the process took before the window existed; without one the window
    // takes it itself.
    AppDelegate(const QStringList& args, platform::CupsDestinations* printers,
                std::unique_ptr<OpenWindowMarker> openMarker = nullptr);
    ~AppDelegate() override;

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Removes the open-window marker; runs once however the window ends.
    void applicationWillTerminate();
    bool terminated() const { return m_terminated; }

    QString m_bundle;  // resource folder of the texts' and icons' files
    QString m_argSerialNo;
    QString m_logFilePath;
    QTimer* m_timer = nullptr;
    StatusState m_state;

    // Outlets.
    QGroupBox* mediaInfoBox = nullptr;
    QLabel* mediaSizeLabel = nullptr;
    QLabel* mediaCountLabel = nullptr;
    QLabel* percent0Label = nullptr;
    QLabel* percent50Label = nullptr;
    QLabel* percent100Label = nullptr;
    QProgressBar* progressIndicator = nullptr;
    QGroupBox* statusBox = nullptr;
    QLabel* statusIconView = nullptr;
    QLabel* statusLabel = nullptr;
    QLabel* statusMessageLabel = nullptr;
    QGroupBox* totalCountBox = nullptr;
    QLabel* totalCountLabel = nullptr;
    QGroupBox* serialNumberbox = nullptr;
    QLabel* serialNumberLabel = nullptr;
    QPushButton* updateButton = nullptr;
    QGroupBox* firmVersionbox = nullptr;
    QLabel* firmVersionLabel = nullptr;

    // The status icon of a file name, with its 2x form for HiDPI screens.
    QIcon statusIcon(const QString& file) const;
    // The icon currently shown (file name), for tests and the grab.
    QString shownIcon() const { return m_shownIcon; }
    // Whether this window holds its printer's open-window marker.
    bool holdsOpenMarker() const { return m_openMarker->held(); }
    // Polls whose result has been shown, for tests.
    int pollsCompleted() const { return m_pollsCompleted; }

    // What one poll found, off the UI thread.
    struct PollResult {
        bool queueGone = false;
        StatusState state;
    };

  public slots:
    // Starts a poll off the UI thread (none while one is running); its
    // result is shown when it is done.
    void repeateMethod();
    void updateButtonPushed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildWindow();
    void setIconImage();
    void pollFinished();
    void updateUI(const DisplayTexts& texts);
    void EndApplication();

    QString m_displayName;
    bool m_hasDisplayName = false;
    platform::CupsDestinations* m_printers;
    std::map<QString, QIcon> m_icons;
    QString m_shownIcon;
    bool m_terminated = false;
    std::unique_ptr<OpenWindowMarker> m_openMarker;
    QFutureWatcher<PollResult>* m_pollWatcher = nullptr;
    int m_pollsCompleted = 0;
};

}  // namespace qp40::statusinfo
